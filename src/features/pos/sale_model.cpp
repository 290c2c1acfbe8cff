/*
 * Runs the ticket of a point of sale: adding and changing lines, choosing customer and price
 * group, taking over held sales and suspending the ticket. Before goods are added, the stock
 * figure is resolved from recent readings, the server or the catalog, less what queued sales
 * reserve; it can refuse the addition when overselling is forbidden. Server calls go through
 * m_services and suspend the coroutine, so the model may be gone or the ticket changed on return,
 * and state is tested again after the wait. While m_charging is set, the methods that edit the
 * ticket do nothing.
 */
#include "features/pos/sale_model.h"

#include "lib/clock.h"
#include "lib/connectivity.h"
#include "lib/dates.h"
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/logger.h"

#include <QRegularExpression>

namespace vdr {

namespace {

const QString kSuspendedFlash = QStringLiteral("Venta suspendida. Otro cajero puede cobrarla.");

QCoro::Task<std::vector<ProductStockRow>> liveStock(StockFilters filters) {
    co_return co_await getProductStock(filters);
}

QCoro::Task<Sell> liveCreateSell(SellInput sale) {
    co_return co_await createSell(std::move(sale));
}

} // namespace

PosSaleServices PosSaleServices::live() {
    PosSaleServices s;
    s.productStock = liveStock;
    s.serverOffline = isServerOffline;
    s.reservedStock = reservedOfflineStock;
    s.createSell = liveCreateSell;
    s.nowMs = clock::nowMs;
    s.transactionDate = [] {
        return transactionTimestamp();
    };
    return s;
}

PosSaleModel::PosSaleModel(qint64 locationId, PosSaleServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_stock(locationId) {
}

void PosSaleModel::setCatalog(std::vector<Product> products) {
    setCatalog(std::make_shared<const std::vector<Product>>(std::move(products)));
}

// A null pointer becomes an empty catalog here, so after this call m_catalog can be dereferenced
// without a check, as enterSearch() and takeOver() do.
void PosSaleModel::setCatalog(std::shared_ptr<const std::vector<Product>> products) {
    m_catalog = products ? std::move(products) : std::make_shared<const std::vector<Product>>();
    m_search.setCatalog(*m_catalog);
    m_stock.catalogReplaced();
    Q_EMIT changed();
}

// Blocking needs an explicit "no". While the setting is unknown, additions go through and stock is
// refreshed in the background.
void PosSaleModel::setOverselling(std::optional<bool> allowed) {
    m_blocking = allowed.has_value() && !*allowed;
    Q_EMIT changed();
}

void PosSaleModel::setHasPriceGroups(bool has) {
    // Prices are recomputed just when price groups go from absent to present, which covers a
    // customer chosen before they were known. A ticket with agreed prices is left as it is.
    const bool arrived = has && !m_hasPriceGroups;
    m_hasPriceGroups = has;
    if (arrived && m_customer && !m_agreedPrices)
        applyCustomerGroup();
    Q_EMIT changed();
}

// A customer already on the ticket wins over a default that arrives late.
void PosSaleModel::setDefaultCustomers(const std::vector<Contact>& answer) {
    if (m_customer)
        return;
    if (std::optional<Contact> cf = pickCF(answer))
        chooseCustomer(std::move(*cf));
}

QCoro::Task<> PosSaleModel::refreshReserved() {
    // The coroutine can outlive the model, so it holds a guarded pointer and tests it after the
    // wait before touching any member.
    QPointer<PosSaleModel> self(this);
    const qint64 location = m_stock.locationId();
    // A count started before a sale was queued must not land over one started after it.
    const quint64 round = ++m_reservedRound;
    ReservedQuantities reserved;
    try {
        reserved = co_await m_services.reservedStock(location);
    } catch (const std::exception& e) {
        // Without the outbox's figures the guard falls back to the catalog's; never a block.
        logger().warn(QStringLiteral("pos"), QStringLiteral("No se pudo leer el stock reservado: ") +
                                                 QString::fromStdString(e.what()));
        co_return;
    }
    // If a second count starts while the first is waiting, m_reservedRound is 2 when the first
    // returns with round 1, and its result is dropped.
    if (!self || round != self->m_reservedRound)
        co_return;
    m_stock.setReserved(std::move(reserved));
    Q_EMIT changed();
}

// A ticket that came from a held sale has m_chargingId set and cannot be suspended again;
// m_suspending keeps a second press from sending the same draft twice.
bool PosSaleModel::canSuspend() const {
    return m_customer && !m_ticket.empty() && !m_suspending && !m_chargingId && !m_charging;
}

std::optional<double> PosSaleModel::badgeFor(const Product& product) const {
    // A tile stands for the product's first variation, both for this badge and for tilePrice(). A
    // product without variations has no badge and a zero price.
    const std::optional<ProductVariationRow> first = firstVariation(product);
    return first ? m_stock.availableFor(product, first->id()) : std::nullopt;
}

std::optional<double> PosSaleModel::badgeFor(const Product& product, qint64 variationId) const {
    return m_stock.availableFor(product, variationId);
}

Money PosSaleModel::tilePrice(const Product& product) const {
    const std::optional<ProductVariationRow> first = firstVariation(product);
    return first ? variationPriceForGroup(*first, m_priceGroup) : Money();
}

Money PosSaleModel::variationPrice(const ProductVariationRow& variation) const {
    return variationPriceForGroup(variation, m_priceGroup);
}

// Asks the server for one product at this location and returns the stock of the wanted variation.
// The snapshot is returned when the request fails, when the model is gone or when no row matches,
// so callers need no error path.
QCoro::Task<std::optional<double>> PosSaleModel::liveFigure(Product product, qint64 variationId,
                                                            double snapshot) {
    QPointer<PosSaleModel> self(this);
    StockFilters filters;
    filters.location_id = m_stock.locationId();
    filters.product_id = product.id();
    std::vector<ProductStockRow> rows;
    try {
        rows = co_await m_services.productStock(filters);
    } catch (...) {
        // The server stays the final judge when the sale is recorded; a failed reading never blocks.
        co_return snapshot;
    }
    if (!self)
        co_return snapshot;
    // Rows of all the product's variations are merged, not just the one asked for, so a sibling
    // added soon after may find a fresh reading and skip the request.
    m_stock.mergeReadings(rows, m_services.nowMs());
    Q_EMIT changed();
    for (const ProductStockRow& row : rows)
        if (row.variationId() == variationId)
            co_return row.stock();
    co_return snapshot;
}

// Picks the figure in order: a fresh reading, then the server unless it is known to be offline,
// then the catalog's snapshot. What queued sales reserve is taken off last: a snapshot of 10, a
// fresh reading of 8 and 3 reserved give 5. No value means there is no figure to limit the sale
// by, or that the model is gone, so callers test their own pointer first.
QCoro::Task<std::optional<double>> PosSaleModel::resolveAvailable(Product product, qint64 variationId) {
    QPointer<PosSaleModel> self(this);
    const std::optional<double> snapshot = m_stock.snapshotFigure(product, variationId);
    if (!snapshot)
        co_return std::nullopt;
    std::optional<double> figure = m_stock.freshReading(variationId, m_services.nowMs());
    if (!figure && !m_services.serverOffline())
        figure = co_await liveFigure(product, variationId, *snapshot);
    if (!self)
        co_return std::nullopt;
    // Known offline with no fresh reading: an older reading is not trusted here.
    co_return figure.value_or(*snapshot) - m_stock.reserved(variationId);
}

QCoro::Task<> PosSaleModel::refreshInBackground(QPointer<PosSaleModel> self, Product product,
                                                qint64 variationId) {
    if (!self)
        co_return;
    // The figure is thrown away; the gain is the readings that liveFigure() merges into m_stock
    // for later badges and guards.
    co_await self->resolveAvailable(std::move(product), variationId);
}

// Reservations can exceed the stock: 2 on hand with 5 reserved gives -3, which is shown as 0.
QString PosSaleModel::refusalText(const QString& name, double available) const {
    return QStringLiteral("Sin stock suficiente de \"") + name + QStringLiteral("\": ") +
           quantityText(std::max(0.0, available)) + QStringLiteral(" disponible(s).");
}

// Settles which variation is meant, checks stock if blocking, then adds one unit. Nothing is added
// unless the outcome is Added, and an error text is set just for Refused.
QCoro::Task<AddOutcome> PosSaleModel::addProduct(Product product, std::optional<qint64> variationId) {
    if (m_charging)
        co_return AddOutcome::Ignored;
    QPointer<PosSaleModel> self(this);
    // Without a variation given, a product that has exactly one uses it; with several the caller
    // has to ask and call again with the chosen id.
    if (!variationId) {
        const std::vector<ProductVariationRow> variations = variationsOf(product);
        if (variations.empty())
            co_return AddOutcome::Ignored;
        if (variations.size() > 1)
            co_return AddOutcome::ChooseVariant;
        variationId = variations.front().id();
    }
    const std::optional<ProductVariationRow> variation = findVariation(product, *variationId);
    if (!variation)
        co_return AddOutcome::Ignored;
    const qint64 key = *variationId;
    // Stays empty when blocking is off or no figure is known, and the quantity test below is then
    // skipped.
    std::optional<double> guard;
    if (m_blocking) {
        guard = co_await resolveAvailable(product, key);
        if (!self)
            co_return AddOutcome::Ignored;
    } else {
        // Not awaited, so the tap is not held up by the server; the answer serves later readings.
        refreshInBackground(self, product, key);
    }
    // Against the ticket as it is now: two quick taps cannot both pass the same figure.
    if (guard && m_ticket.qtyOf(key) + 1 > *guard) {
        // A throwaway line with no quantity, built so that the message names the product the way
        // the ticket does.
        CartLine probe{product, key, 0, Money(), false};
        setError(refusalText(probe.name(), *guard));
        co_return AddOutcome::Refused;
    }
    if (m_charging) // a charge began while the stock answer was on its way
        co_return AddOutcome::Ignored;
    m_error.clear();
    // The price group is read here, after the wait, so a group chosen in the meantime sets the
    // price of the new line.
    m_ticket.addOne(product, key, variationPriceForGroup(*variation, m_priceGroup));
    Q_EMIT changed();
    co_return AddOutcome::Added;
}

QCoro::Task<AddOutcome> PosSaleModel::changeQty(qint64 variationId, double delta) {
    if (m_charging)
        co_return AddOutcome::Ignored;
    QPointer<PosSaleModel> self(this);
    const CartLine* line = m_ticket.find(variationId);
    if (!line)
        co_return AddOutcome::Ignored;
    // Lowering a quantity needs no stock, so it skips the check and applies without waiting.
    if (delta > 0) {
        // Copied before any wait: the line pointer belongs to the ticket and may dangle once
        // another action changes the lines.
        const Product product = line->product;
        const QString name = line->name();
        if (m_blocking) {
            const std::optional<double> guard = co_await resolveAvailable(product, variationId);
            if (!self)
                co_return AddOutcome::Ignored;
            // Tested against the latest quantity, so a second quick "+" is judged on the first.
            if (guard && m_ticket.qtyOf(variationId) + delta > *guard) {
                setError(refusalText(name, *guard));
                co_return AddOutcome::Refused;
            }
        } else {
            refreshInBackground(self, product, variationId);
        }
    }
    if (m_charging)
        co_return AddOutcome::Ignored;
    m_error.clear();
    const bool applied = m_ticket.changeBy(variationId, delta);
    Q_EMIT changed();
    co_return applied ? AddOutcome::Added : AddOutcome::Ignored;
}

void PosSaleModel::removeLine(qint64 variationId) {
    if (m_charging)
        return;
    m_error.clear();
    m_ticket.remove(variationId);
    Q_EMIT changed();
}

// Adds the product whose code matches the search text exactly, within the category and brand
// given. It goes through addProduct(), so the same stock check and variant choice apply as for a
// tap.
QCoro::Task<EnterOutcome> PosSaleModel::enterSearch(QString search, std::optional<qint64> categoryId,
                                                    std::optional<qint64> brandId) {
    const std::optional<CodeMatch> match = matchForEnter(*m_catalog, search, categoryId, brandId);
    if (!match) {
        setError(noExactMatchText(search));
        co_return EnterOutcome::NoMatch;
    }
    switch (co_await addProduct(*match->product, match->variationId)) {
    case AddOutcome::Added:
        co_return EnterOutcome::Added;
    case AddOutcome::ChooseVariant:
        co_return EnterOutcome::ChooseVariant;
    case AddOutcome::Refused:
        co_return EnterOutcome::Refused;
    // An addition that was ignored, for instance because a charge is running, has no outcome of
    // its own here and is reported as NoMatch without an error text.
    case AddOutcome::Ignored:
        break;
    }
    co_return EnterOutcome::NoMatch;
}

void PosSaleModel::chooseCustomer(Contact contact) {
    if (m_charging)
        return;
    m_customer = std::move(contact);
    m_agreedPrices = false; // the cashier's own choice re-prices
    applyCustomerGroup();
    Q_EMIT changed();
}

void PosSaleModel::applyCustomerGroup() {
    if (!m_hasPriceGroups || !m_customer)
        return;
    // A customer without a group clears the current one, so the previous customer's prices do not
    // carry over.
    m_priceGroup = m_customer->sellingPriceGroupId();
    m_ticket.reprice(m_priceGroup);
}

// Counts as the cashier's decision: it gives up any agreed prices and reprices the ticket, with no
// value meaning no group.
void PosSaleModel::choosePriceGroup(std::optional<qint64> groupId) {
    if (m_charging)
        return;
    m_priceGroup = groupId;
    m_agreedPrices = false;
    m_ticket.reprice(m_priceGroup);
    Q_EMIT changed();
}

namespace {

// A member present with a value gives it, present as null gives "none", absent gives nothing.
std::optional<std::optional<qint64>> carried(const Sell& sale, std::string_view key) {
    const json::value* v = sale.get(key);
    if (!v)
        return std::nullopt;
    // The outer optional is filled even when the inner one is empty; that is how takeOver() tells
    // a null, which clears the value, from an absent member, which leaves it alone.
    return std::optional<std::optional<qint64>>(std::in_place, sale.id(key));
}

} // namespace

// Replaces the ticket with a held sale's lines at the prices agreed then, and remembers its id in
// m_chargingId. Whatever was on the ticket before is dropped.
void PosSaleModel::takeOver(const Sell& held) {
    if (m_charging)
        return;
    std::vector<CartLine> lines;
    for (const SellLine& l : held.sellLines()) {
        const qint64 productId = l.productId().value_or(0);
        const auto inCatalog = std::find_if(m_catalog->begin(), m_catalog->end(),
                                            [productId](const Product& p) { return p.id() == productId; });
        CartLine line;
        line.placeholder = inCatalog == m_catalog->end();
        line.product =
            line.placeholder
                ? Product(json::object{{"id", productId}, {"name", "Producto #" + std::to_string(productId)}})
                : *inCatalog;
        line.variationId = l.variationId().value_or(0);
        line.qty = l.quantity();
        // The price with tax is preferred; the plain unit price is read when the line has none.
        const json::value* agreed = l.unitPriceIncTax() ? l.get("unit_price_inc_tax") : l.get("unit_price");
        line.price = Money::fromWire(Num(agreed));
        if (line.price.isZero())
            line.price = Money::fromMajor(productPriceForGroup(line.product, m_priceGroup));
        lines.push_back(std::move(line));
    }
    m_ticket.replace(std::move(lines));
    // Keeps setHasPriceGroups() from repricing these lines if the price groups become known later.
    m_agreedPrices = true;
    m_chargingId = held.id();
    // The held sale's customer, group and agent come back as they were agreed; its line prices
    // stay. Only a later choice of the cashier re-prices.
    const Contact contact = held.contact();
    if (held.has("contact") && held.get("contact")->is_object())
        m_customer = contact;
    // Must come after the customer is set: a sale that does not carry a group falls back to the
    // group of the customer now on the ticket.
    if (const auto group = carried(held, "selling_price_group_id"))
        m_priceGroup = *group;
    else if (m_hasPriceGroups && m_customer)
        m_priceGroup = m_customer->sellingPriceGroupId();
    if (const auto agent = carried(held, "commission_agent"))
        m_agent = *agent;
    Q_EMIT changed();
}

// Empties the ticket for the next sale but leaves customer, price group and agent as they are.
void PosSaleModel::reset() {
    if (m_charging)
        return;
    m_ticket.clear();
    m_agreedPrices = false;
    m_chargingId.reset();
    m_error.clear();
    Q_EMIT changed();
}

// Puts back a ticket with its prices untouched. A missing customer keeps the present one, whereas
// group, agent and charging id are overwritten even with none.
void PosSaleModel::restoreTicket(std::vector<CartLine> lines, std::optional<Contact> customer,
                                 std::optional<qint64> priceGroup, std::optional<qint64> agent,
                                 std::optional<qint64> chargingId) {
    if (m_charging)
        return;
    m_ticket.replace(std::move(lines));
    m_agreedPrices = true;
    if (customer)
        m_customer = std::move(customer);
    m_priceGroup = priceGroup;
    m_agent = agent;
    m_chargingId = chargingId;
    Q_EMIT changed();
}

// Builds the draft from the ticket as it stands, without changing anything. The contact id is 0
// without a customer, a case suspend() rules out through canSuspend().
SellInput PosSaleModel::suspendInput() const {
    SellInput sale;
    sale.location_id = m_stock.locationId();
    sale.contact_id = m_customer ? m_customer->id() : 0;
    sale.transaction_date = m_services.transactionDate();
    sale.status = QStringLiteral("draft");
    sale.is_suspend = 1;
    // Sent as null when none was chosen.
    sale.commission_agent = NullableField<qint64>(std::in_place, m_agent);
    sale.selling_price_group_id = NullableField<qint64>(std::in_place, m_priceGroup);
    for (const CartLine& l : m_ticket.lines())
        sale.products.push_back(SellProductLine{l.product.id(), l.variationId, l.qty, l.price.toMajor()});
    return sale;
}

QCoro::Task<bool> PosSaleModel::suspend() {
    QPointer<PosSaleModel> self(this);
    clearMessages();
    if (!canSuspend())
        co_return false;
    // Set before the wait, so canSuspend() answers false until the server has replied.
    m_suspending = true;
    Q_EMIT changed();
    // Kept for after the wait, when the reservation has to cover the lines that were sent and not
    // whatever the ticket holds by then.
    const SellInput input = suspendInput();
    std::optional<Sell> result;
    QString failure;
    try {
        result = co_await m_services.createSell(input);
    } catch (...) {
        failure = actionErrorText(std::current_exception(), QStringLiteral("No se pudo suspender."));
    }
    if (!self)
        co_return result.has_value();
    m_suspending = false;
    // On failure the ticket stays intact, so the cashier can try again.
    if (!result) {
        setError(failure.isEmpty() ? QStringLiteral("No se pudo suspender.") : failure);
        co_return false;
    }
    // A draft kept in the outbox holds its goods like a queued sale.
    if (result->isOffline())
        recordQueuedSale(input.products);
    m_ticket.clear();
    m_agreedPrices = false;
    m_chargingId.reset();
    m_error.clear();
    m_flash = kSuspendedFlash;
    Q_EMIT changed();
    co_return true;
}

// For sales the server already has: the goods are booked as sold. Queued sales are booked as
// reserved instead, since the server's figures do not include them yet.
void PosSaleModel::recordOnlineSale(const std::vector<SellProductLine>& lines) {
    for (const SellProductLine& l : lines)
        m_stock.recordSold(l.variation_id, l.quantity);
    Q_EMIT changed();
}

void PosSaleModel::recordQueuedSale(const std::vector<SellProductLine>& lines) {
    // Reserved at once so the next stock check already sees it: with 10 available and 2 queued, 8
    // remain. The recount started below then replaces these provisional figures with the outbox's
    // own.
    for (const SellProductLine& l : lines)
        m_stock.reserve(l.variation_id, l.quantity);
    Q_EMIT changed();
    refreshReserved();
}

void PosSaleModel::setError(QString text) {
    m_error = std::move(text);
    Q_EMIT changed();
}

void PosSaleModel::setFlash(QString text) {
    m_flash = std::move(text);
    Q_EMIT changed();
}

void PosSaleModel::clearMessages() {
    m_error.clear();
    m_flash.clear();
    Q_EMIT changed();
}

// Brackets a charge: the ticket is frozen between true and false. Additions waiting for stock test
// the flag again afterwards, so they cannot slip into a sale being charged.
void PosSaleModel::setCharging(bool charging) {
    if (m_charging == charging)
        return;
    m_charging = charging;
    Q_EMIT changed();
}

// Picks the default customer for anonymous sales, comparing names in lower case. The first contact
// that fits any of the patterns wins, so the order of the answer matters; "cf" must be the whole
// name, while "walk-in", "walk in" and "walkin" may be part of a longer one. With no fit the first
// contact is taken, and an empty answer gives none.
std::optional<Contact> pickCF(const std::vector<Contact>& answer) {
    static const QRegularExpression walkIn(QStringLiteral("walk.?in"));
    for (const Contact& c : answer) {
        const QString name = c.name().toLower();
        if (name.contains(QStringLiteral("consumidor final")) || name == QStringLiteral("cf") ||
            walkIn.match(name).hasMatch())
            return c;
    }
    if (answer.empty())
        return std::nullopt;
    return answer.front();
}

} // namespace vdr
