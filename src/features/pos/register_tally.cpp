/*
 * Remembers the sales charged into one open register and adds them up by payment method.
 * tallySaleOf() turns a checkout's sale into a compact record, record() appends it to a JSON
 * document in local storage, and sales() reads the records back for totalsOf() to sum. Nothing is
 * cached in memory: each read goes through keptFor(), which discards a document stamped with
 * another register. stillQueued() matches the records against the outbox by idempotency key.
 */
#include "features/pos/register_tally.h"

#include "host/services.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/outbox.h"
#include "lib/runtime.h"

#include <QCoro/QCoroFuture>
#include <algorithm>
#include <set>

namespace vdr {

namespace {

const QString kScope = QStringLiteral("pos");

host::LocalStorage& storage(Runtime& runtime) {
    return runtime.host().localStorage();
}

// What tells one register from another on this device.
json::value identityOf(const OpenRegister& reg) {
    // keptFor() compares this object as a whole, so a change in any one member makes the kept
    // sales count as another register's. A missing id is written as null to keep the shape the
    // same.
    return json::object{{"id", reg.id ? json::value(*reg.id) : json::value(nullptr)},
                        {"locationId", reg.locationId},
                        {"openedAt", reg.openedAt},
                        {"tenant", toJson(reg.tenant)},
                        {"server", toJson(reg.server)}};
}

QString textOf(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_string() ? toQString(v->get_string()) : QString();
}

// Amounts are stored as whole cents, so 12.50 is kept as 1250 and comes back without rounding. A
// member that is absent or not a signed integer reads as zero.
Money centsOf(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_int64() ? Money::fromCents(v->get_int64()) : Money();
}

// The member names here must match those saleFromJson() reads; a name changed on one side would
// make that value silently fall back to its default.
json::object toJson(const TallySale& sale) {
    json::array payments;
    for (const TallyPayment& p : sale.payments)
        payments.push_back(json::object{{"method", p.method.toStdString()},
                                        {"label", p.label.toStdString()},
                                        {"cents", p.amount.cents()}});
    return json::object{{"key", sale.key},
                        {"queued", sale.queued},
                        {"payments", std::move(payments)},
                        {"changeCents", sale.change.cents()}};
}

// Lenient on purpose of keeping the sale: a value that is not an object is rejected, while a
// missing or mistyped member inside one takes its default (empty text, false, zero).
std::optional<TallySale> saleFromJson(const json::value& v) {
    if (!v.is_object())
        return std::nullopt;
    const json::object& o = v.get_object();
    TallySale sale;
    sale.key = textOf(o, "key").toStdString();
    const json::value* queued = o.if_contains("queued");
    sale.queued = queued && queued->is_bool() && queued->get_bool();
    if (const json::value* list = o.if_contains("payments"); list && list->is_array())
        for (const json::value& p : list->get_array())
            if (p.is_object())
                sale.payments.push_back(TallyPayment{textOf(p.get_object(), "method"),
                                                     textOf(p.get_object(), "label"),
                                                     centsOf(p.get_object(), "cents")});
    sale.change = centsOf(o, "changeCents");
    return sale;
}

// The kept document when it belongs to this register, else none.
std::optional<json::object> keptFor(Runtime& runtime, const OpenRegister& reg) {
    const std::optional<QString> text = storage(runtime).getItem(QString::fromLatin1(kRegisterTallyKey));
    if (!text)
        return std::nullopt;
    const std::optional<json::value> parsed = parseJson(text->toStdString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const json::value* identity = parsed->get_object().if_contains("register");
    if (!identity || *identity != identityOf(reg))
        return std::nullopt;
    return parsed->get_object();
}

// Reads the key of the first sell in the payload. An item without one gives an empty string, which
// matches nothing in stillQueued() because empty keys are left out of its set.
std::string keyOfQueued(const OutboxItem& item) {
    const json::value* sells = member(item.payload, "sells");
    if (!sells || !sells->is_array() || sells->get_array().empty())
        return {};
    const json::value* key = member(sells->get_array().front(), "idempotency_key");
    return key && key->is_string() ? std::string(key->get_string()) : std::string();
}

} // namespace

TallySale tallySaleOf(const SellInput& sale, bool queued, const std::vector<MethodOption>& methods) {
    TallySale out;
    out.key = sale.idempotency_key.value_or(std::string());
    out.queued = queued;
    out.change = Money::fromMajor(sale.change_return.value_or(0));
    if (sale.payments)
        for (const SellPaymentLine& p : *sale.payments) {
            const QString method = QString::fromStdString(p.method);
            const auto option = std::find_if(methods.begin(), methods.end(),
                                             [&](const MethodOption& m) { return m.value == method; });
            out.payments.push_back(TallyPayment{method, option != methods.end() ? option->label : method,
                                                Money::fromMajor(p.amount)});
        }
    return out;
}

RegisterTotals totalsOf(const std::vector<TallySale>& sales) {
    RegisterTotals totals;
    // Finds a method's total or appends one at zero, which is what keeps the order first taken.
    // The reference points into byMethod and a later append may move the vector, so use it at once
    // and do not hold it across another call. The label of the first payment seen for a method
    // stays.
    const auto slot = [&totals](const QString& method, const QString& label) -> Money& {
        for (MethodTotal& t : totals.byMethod)
            if (t.method == method)
                return t.amount;
        totals.byMethod.push_back(MethodTotal{method, label, Money()});
        return totals.byMethod.back().amount;
    };
    for (const TallySale& sale : sales) {
        ++totals.sales;
        if (sale.queued)
            ++totals.queued;
        for (const TallyPayment& p : sale.payments) {
            slot(p.method, p.label) += p.amount;
            if (p.method == kCash)
                totals.cashTaken += p.amount;
        }
        if (sale.change > Money()) {
            // Change always leaves the drawer, whatever the customer paid with.
            QString label = QStringLiteral("Efectivo");
            for (const TallyPayment& p : sale.payments)
                if (p.method == kCash)
                    label = p.label;
            // A cash payment of 500 with change of 80 leaves 420 in both the cash slot and
            // cashTaken. A card payment of 100 with change of 20 leaves card at 100 and puts cash
            // at -20, creating the cash slot if none exists yet.
            slot(kCash, label) -= sale.change;
            totals.cashTaken -= sale.change;
        }
    }
    return totals;
}

RegisterTally::RegisterTally(Runtime& runtime) : m_runtime(runtime) {
}

std::vector<TallySale> RegisterTally::sales(const OpenRegister& reg) const {
    std::vector<TallySale> out;
    const std::optional<json::object> kept = keptFor(m_runtime, reg);
    if (!kept)
        return out;
    if (const json::value* list = kept->if_contains("sales"); list && list->is_array())
        for (const json::value& v : list->get_array())
            if (std::optional<TallySale> sale = saleFromJson(v))
                out.push_back(std::move(*sale));
    return out;
}

QCoro::Task<> RegisterTally::record(OpenRegister reg, TallySale sale) {
    // Read and written before the first suspension: two sales recorded at once cannot lose one.
    std::vector<TallySale> sales = this->sales(reg);
    // A sale without a key cannot be recognised as a repeat, so it is appended each time it is
    // recorded.
    if (!sale.key.empty() &&
        std::any_of(sales.begin(), sales.end(), [&](const TallySale& s) { return s.key == sale.key; }))
        co_return;
    sales.push_back(std::move(sale));
    json::array list;
    for (const TallySale& s : sales)
        list.push_back(toJson(s));
    // The whole document is rewritten on each sale. When the kept one belonged to another
    // register, sales() returned nothing, so this write replaces it with the new register's first
    // sale.
    const json::object document{{"register", identityOf(reg)}, {"sales", std::move(list)}};
    host::LocalStorage::Outcome written =
        storage(m_runtime).setItem(QString::fromLatin1(kRegisterTallyKey), toQString(toJsonText(document)));
    if (const std::optional<QString> failure = co_await written)
        logger().warn(kScope, QStringLiteral("No se pudo guardar el resumen de caja: ") + *failure);
}

QCoro::Task<> RegisterTally::clear() {
    host::LocalStorage::Outcome removed =
        storage(m_runtime).removeItem(QString::fromLatin1(kRegisterTallyKey));
    if (const std::optional<QString> failure = co_await removed)
        logger().warn(kScope, QStringLiteral("No se pudo borrar el resumen de caja: ") + *failure);
}

QCoro::Task<int> RegisterTally::stillQueued(OpenRegister reg) {
    std::set<std::string> keys;
    for (const TallySale& s : sales(reg))
        if (s.queued && !s.key.empty())
            keys.insert(s.key);
    // With no queued keys to look for, the outbox is not read at all.
    if (keys.empty())
        co_return 0;
    // The keys were gathered before this wait, so a sale recorded meanwhile is not part of the
    // answer.
    const std::vector<OutboxItem> items = co_await m_runtime.get<Outbox>().all();
    co_return int(std::count_if(items.begin(), items.end(), [&keys](const OutboxItem& item) {
        return item.kind == kOutboxKindSell && keys.count(keyOfQueued(item)) > 0;
    }));
}

RegisterTally& registerTally() {
    return Runtime::current().get<RegisterTally>();
}

} // namespace vdr
