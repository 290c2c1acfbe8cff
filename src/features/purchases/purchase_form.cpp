/*
 * Builds a purchase from picked products and order fields, sends it and shows a confirmation.
 * m_draft is the state behind the form: widgets write to it from their signals, while
 * rebuildLines, refreshTotals and refreshState draw from it. submit turns the draft into a
 * purchase, sets m_saving and holds the router; finish undoes both, whatever the outcome. Success
 * switches to the confirmation page and invalidates the cached lists it affects, while failure
 * keeps the draft for another try.
 */
#include "features/purchases/purchase_form.h"

#include "components/ui/amount_input.h"
#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/card_grid.h"
#include "components/ui/date_input.h"
#include "components/ui/input.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "core/router.h"
#include "features/contacts/contacts_model.h"
#include "features/products/products_model.h"
#include "features/purchases/purchase_rows.h"
#include "features/stock/product_search_panel.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/dates.h"
#include "lib/erp/brand_unit_tax.h"
#include "lib/erp/sales.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <boost/json/serialize.hpp>

namespace vdr {

namespace json = boost::json;

namespace {

constexpr int kCatalogTiles = 40;
constexpr int kSuppliersPerPage = 300;
constexpr int kOrderMinWidth = 440;
constexpr int kCostWidth = 110;

// Select values travel as text: "12" gives 12, and text that is not a whole number, such as that
// of an empty choice, gives no id.
std::optional<qint64> optionIdOf(const QVariant& value) {
    bool ok = false;
    const qint64 id = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A location without an id could not be named in the purchase, so it is not offered.
std::vector<ui::SelectOption> locationOptions() {
    std::vector<ui::SelectOption> options;
    for (const AuthLocation& l : useBusiness().locations)
        if (const auto id = l.locationId())
            options.push_back({QString::number(*id), l.name()});
    return options;
}

// The business name wins over the contact's own name; one made only of spaces is trimmed to
// nothing and counts as missing.
QString supplierLabel(const Contact& c) {
    const QString business = c.supplierBusinessName().value_or(QString()).trimmed();
    return business.isEmpty() ? c.name() : business;
}

// Options replaced under a choice keep the choice (a refresh must not undo what was picked).
void setOptionsKeeping(ui::Select* select, const std::vector<ui::SelectOption>& options,
                       const QString& placeholder, const std::optional<qint64>& chosen) {
    // Signals stay blocked while the options change, or the handlers would take the refill for a
    // choice by the user. For the tax field it would also loop, since its handler calls
    // refreshTaxes, which comes back here.
    const QSignalBlocker block(select);
    select->setOptions(options, placeholder);
    select->setValue(chosen ? QString::number(*chosen) : QString());
}

// For choices the form itself defines, which are not reloaded later and so do not need
// setOptionsKeeping.
ui::Select* fixedSelect(const std::vector<ui::SelectOption>& options, const QString& name, QWidget* parent) {
    auto* select = new ui::Select(options, QString(), parent);
    select->setOptions(options);
    select->setAccessibleName(name);
    return select;
}

// Starts hidden; refreshState shows it whenever m_error has text.
QLabel* errorBox(QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setObjectName(QStringLiteral("purchaseError"));
    box->setWordWrap(true);
    box->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; "
                                      "border-radius: 10px; padding: 10px 12px; }")
                           .arg(ui::css(ui::palette::dangerSurface), ui::css(ui::palette::dangerText),
                                ui::css(ui::palette::dangerBorder)));
    box->hide();
    return box;
}

} // namespace

// The draft gets its branch and date before any widget is built, because addOrderFields shows
// both. The queries are bound after the build, since binding already refreshes the fields and the
// button.
PurchaseForm::PurchaseForm(std::map<qint64, Money> latestPrices, QWidget* parent)
    : QWidget(parent), m_latestPrices(std::move(latestPrices)) {
    setObjectName(QStringLiteral("purchaseForm"));
    const auto locations = useBusiness().locations;
    // The first branch is the starting choice; a business without branches leaves it unset.
    if (!locations.empty())
        m_draft.locationId = locations.front().locationId();
    m_draft.date = today();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_back = new ui::Button(QStringLiteral("Volver a compras"), QStringLiteral("ghost"), QStringLiteral("sm"),
                            this);
    m_back->setIconName(QStringLiteral("arrow-left"));
    connect(m_back, &QPushButton::clicked, this, &PurchaseForm::leave);
    column->addWidget(m_back, 0, Qt::AlignLeft);

    m_pages = new QStackedWidget(this);
    auto* order = new QWidget(m_pages);
    auto* columns = new QHBoxLayout(order);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(20);
    m_search = new ProductSearchPanel(QStringLiteral("Buscar producto a comprar…"), kCatalogTiles, order);
    m_search->setObjectName(QStringLiteral("purchaseSearch"));
    connect(m_search, &ProductSearchPanel::picked, this, &PurchaseForm::pick);
    // The order's fields take the larger share, so on a wide window its pairs stay side by side.
    columns->addWidget(m_search, 2);
    columns->addWidget(buildOrder(), 3);
    // The order of the two pages is fixed: the order is index 0 and the confirmation index 1,
    // which confirmed and finish rely on.
    m_pages->addWidget(order);
    m_pages->addWidget(buildConfirmation());
    column->addWidget(m_pages, 1);

    bindQueries();
    refreshTotals();
    refreshState();
    // Focus waits for the next turn of the event loop, after the constructor has returned to the
    // code that places the form. The guarded pointer covers a field destroyed before then.
    QTimer::singleShot(0, m_search->field(), [field = QPointer<QWidget>(m_search->field())] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

PurchaseForm::~PurchaseForm() {
    // finish normally lets the router go. A form destroyed during a save must do it here, or the
    // router would stay held.
    if (m_saving)
        router().release();
}

// Two fields side by side while both fit whole, else one above the other, so a long branch or
// supplier name never pushes the order wider than its column.
void PurchaseForm::addSelectRow(QVBoxLayout* column, QWidget* left, QWidget* right) {
    // The row takes the left field's parent, so both fields must have been created under their
    // parent before this call.
    auto* row = new QWidget(left->parentWidget());
    auto* pair = new ui::CardGrid(0, row);
    pair->setSpacing(10);
    pair->addWidget(left, 1);
    pair->addWidget(right, 1);
    column->addWidget(row);
}

QWidget* PurchaseForm::buildOrder() {
    // Has no parent yet; adding it to the constructor's layout gives it one.
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling, the content has to fit the width, which is why the paired fields
    // can stack and product names wrap.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(kOrderMinWidth);
    auto* card = new ui::Card(scroll);
    auto* body = new ui::CardBody(card);
    card->column()->addWidget(body);
    QVBoxLayout* col = body->column();
    col->setSpacing(10);

    addOrderFields(col, body);
    m_linesBox = new QWidget(body);
    m_lines = new QVBoxLayout(m_linesBox);
    m_lines->setContentsMargins(0, 4, 0, 4);
    m_lines->setSpacing(6);
    col->addWidget(m_linesBox);

    addCharges(col, body);
    addFooter(col, body);
    col->addStretch(1);
    scroll->setWidget(card);
    // The draft has no lines at this point, so this shows the hint to add products.
    rebuildLines();
    return scroll;
}

// Branch and status, supplier, date.
void PurchaseForm::addOrderFields(QVBoxLayout* col, QWidget* body) {
    m_location = new ui::Select(body);
    m_location->setObjectName(QStringLiteral("purchaseLocation"));
    // Shows the draft's branch before the handler is connected, so refreshState does not run while
    // most of the fields it touches are still unbuilt.
    setOptionsKeeping(m_location, locationOptions(), QStringLiteral("Sucursal"), m_draft.locationId);
    connect(m_location, &ui::Select::valueChanged, this, [this](const QVariant& v) {
        m_draft.locationId = optionIdOf(v);
        refreshState();
    });
    std::vector<ui::SelectOption> statuses;
    for (const char* s : kPurchaseStatuses)
        statuses.push_back({QString::fromLatin1(s), purchaseStatusLabel(QString::fromLatin1(s))});
    m_status = fixedSelect(statuses, QStringLiteral("Estado"), body);
    // The stored value is the status code, not its label; finish compares it with "received" to
    // decide whether the branch's sale catalog needs a refresh.
    connect(m_status, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_draft.status = v.toString(); });
    addSelectRow(col, m_location, m_status);

    // Has no options yet; refreshSuppliers fills it when the queries are bound and on each change
    // of the list.
    m_supplier = new ui::Select(body);
    m_supplier->setObjectName(QStringLiteral("purchaseSupplier"));
    connect(m_supplier, &ui::Select::valueChanged, this, [this](const QVariant& v) {
        m_draft.supplierId = optionIdOf(v);
        refreshState();
    });
    col->addWidget(m_supplier);

    m_date = new ui::DateInput(QStringLiteral("Fecha"), body);
    m_date->setDate(QDate::fromString(m_draft.date, Qt::ISODate));
    connect(m_date, &ui::DateInput::dateChanged, this, [this] {
        // A field without a date stores empty text, so the draft does not keep a date that is no
        // longer shown.
        const auto d = m_date->date();
        m_draft.date = d ? d->toString(Qt::ISODate) : QString();
    });
    col->addWidget(m_date);
}

// Discount, tax, shipping, pay term and the payment made now.
void PurchaseForm::addCharges(QVBoxLayout* col, QWidget* body) {
    m_discountType = fixedSelect({{QStringLiteral("fixed"), QStringLiteral("Descuento fijo")},
                                  {QStringLiteral("percentage"), QStringLiteral("Descuento %")}},
                                 QStringLiteral("Tipo de descuento"), body);
    // The typed discount stays but changes meaning: 10 is an amount under "fixed" and a percentage
    // under "percentage", so the totals are worked out again.
    connect(m_discountType, &ui::Select::valueChanged, this, [this](const QVariant& v) {
        m_draft.discountType = v.toString();
        refreshTotals();
    });
    m_discount = new ui::AmountInput(QStringLiteral("Descuento"), body);
    // Amounts are kept in the draft as typed; purchaseTotals and readPurchaseDraft work from that
    // text.
    connect(m_discount, &ui::AmountInput::textChanged, this, [this](const QString& t) {
        m_draft.discount = t;
        refreshTotals();
    });
    addSelectRow(col, m_discountType, m_discount);

    m_tax = new ui::Select(body);
    m_tax->setObjectName(QStringLiteral("purchaseTax"));
    // The new value is not read here because refreshTaxes takes it from the field and looks up its
    // rate. It must run before refreshTotals, which works with the rate in the draft.
    connect(m_tax, &ui::Select::valueChanged, this, [this](const QVariant&) {
        refreshTaxes();
        refreshTotals();
    });
    m_shipping = new ui::AmountInput(QStringLiteral("Envío"), body);
    connect(m_shipping, &ui::AmountInput::textChanged, this, [this](const QString& t) {
        m_draft.shipping = t;
        refreshTotals();
    });
    addSelectRow(col, m_tax, m_shipping);

    m_payTerm = new ui::Input(QStringLiteral("Plazo de pago"), QString(), body);
    // Only a hint for input methods such as on-screen keyboards; the text reaches the draft as
    // typed.
    m_payTerm->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_payTerm, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_draft.payTermNumber = t; });
    m_payTermType = fixedSelect({{QStringLiteral("days"), QStringLiteral("Días")},
                                 {QStringLiteral("months"), QStringLiteral("Meses")}},
                                QStringLiteral("Tipo de plazo"), body);
    connect(m_payTermType, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_draft.payTermType = v.toString(); });
    addSelectRow(col, m_payTerm, m_payTermType);

    m_paidNow = new ui::AmountInput(QStringLiteral("Pago ahora (deja vacío = queda pendiente)"), body);
    connect(m_paidNow, &ui::AmountInput::textChanged, this,
            [this](const QString& t) { m_draft.paidNow = t; });
    col->addWidget(m_paidNow);
}

// The error line, the totals and "Registrar compra".
void PurchaseForm::addFooter(QVBoxLayout* col, QWidget* body) {
    m_errorBox = errorBox(body);
    col->addWidget(m_errorBox);
    // Each label is paired with the address of a member, so the loop both builds the row and
    // stores the value label in m_subtotal or m_total. The text comes later from refreshTotals.
    for (auto [label, value] :
         {std::pair{QStringLiteral("Subtotal"), &m_subtotal}, std::pair{QStringLiteral("Total"), &m_total}}) {
        auto* row = new QHBoxLayout();
        row->addWidget(ui::textLabel(label, label == QLatin1String("Total") ? "heading" : "muted", body));
        row->addStretch(1);
        *value = ui::textLabel(QString(), label == QLatin1String("Total") ? "heading" : "body", body);
        row->addWidget(*value);
        col->addLayout(row);
    }
    m_total->setObjectName(QStringLiteral("purchaseTotal"));
    m_submit = new ui::Button(QStringLiteral("Registrar compra"), QStringLiteral("accent"),
                              QStringLiteral("lg"), body);
    m_submit->setIconName(QStringLiteral("truck"));
    connect(m_submit, &QPushButton::clicked, this, &PurchaseForm::submit);
    col->addWidget(m_submit);
}

// Built together with the order page and kept hidden by the stack. Its amount label stays empty
// until finish fills it.
QWidget* PurchaseForm::buildConfirmation() {
    auto* page = new QWidget(m_pages);
    auto* col = new QVBoxLayout(page);
    col->setAlignment(Qt::AlignCenter);
    col->setSpacing(12);
    col->addWidget(ui::iconLabel(QStringLiteral("truck"), ui::palette::success, 48, page), 0,
                   Qt::AlignHCenter);
    QLabel* title = ui::textLabel(QStringLiteral("Compra registrada"), "title", page);
    title->setAccessibleName(title->text());
    col->addWidget(title, 0, Qt::AlignHCenter);
    m_confirmedLabel = ui::textLabel(QString(), "heading", page);
    m_confirmedLabel->setObjectName(QStringLiteral("purchaseConfirmedTotal"));
    col->addWidget(m_confirmedLabel, 0, Qt::AlignHCenter);
    auto* list =
        new ui::Button(QStringLiteral("Ver compras"), QStringLiteral("accent"), QStringLiteral("md"), page);
    connect(list, &QPushButton::clicked, this, &PurchaseForm::leave);
    col->addWidget(list, 0, Qt::AlignHCenter);
    return page;
}

void PurchaseForm::bindQueries() {
    // finish invalidates this same key, so the observer here also follows the catalog refresh
    // after a purchase.
    m_products = useQuery(this, productCatalogKey(), productCatalogFetcher());
    m_suppliers = useQuery(this, contactListKey(ContactKind::Supplier),
                           contactListFetcher(ContactKind::Supplier, kSuppliersPerPage));
    m_taxes = useQuery(this, taxesKey(), fetchTaxes);
    connect(m_products, &QueryObserver::changed, this, &PurchaseForm::refreshCatalog);
    connect(m_suppliers, &QueryObserver::changed, this, &PurchaseForm::refreshSuppliers);
    // A reloaded list may bring a new rate for the chosen tax, or no longer contain it, so the
    // totals follow.
    connect(m_taxes, &QueryObserver::changed, this, [this] {
        refreshTaxes();
        refreshTotals();
    });
    // Run once by hand to show what the cache already holds. The constructor calls refreshTotals
    // afterwards, so it is not needed here.
    refreshCatalog();
    refreshSuppliers();
    refreshTaxes();
}

void PurchaseForm::refreshCatalog() {
    m_search->setCatalog(productsFromCache(m_products->data()));
}

void PurchaseForm::refreshSuppliers() {
    std::vector<ui::SelectOption> options;
    for (const Contact& c : contactsFromJson(m_suppliers->data()))
        options.push_back({QString::number(c.id()), supplierLabel(c)});
    // Loading is announced only when there is nothing to show yet. A refresh behind an existing
    // list, or a first read that has ended without data, shows the plain placeholder.
    const bool loading = !m_suppliers->data() && m_suppliers->isFetching();
    setOptionsKeeping(m_supplier, options,
                      loading ? QStringLiteral("Cargando proveedores…") : QStringLiteral("Proveedor"),
                      m_draft.supplierId);
    // A supplier that is gone from a refreshed list can no longer be sent.
    m_draft.supplierId = optionIdOf(m_supplier->value());
    // The supplier may just have been dropped from the draft, so whether the purchase can be sent
    // is checked again.
    refreshState();
}

// Reads the chosen tax (its id and rate) and keeps it through a refresh of the list.
void PurchaseForm::refreshTaxes() {
    // Read before the options are replaced, since it is the only record of what the user picked.
    // The draft's tax is then cleared and set again only if the list still has that id: tax 3 with
    // amount 12 gives id 3 and rate 12, and if 3 is gone, no tax and rate 0. Callers must refresh
    // the totals afterwards.
    const std::optional<qint64> chosen = optionIdOf(m_tax->value());
    std::vector<ui::SelectOption> options;
    m_draft.taxId.reset();
    m_draft.taxRate = 0;
    const json::value* data = m_taxes->data();
    if (data && data->is_array())
        for (const json::value& v : data->get_array()) {
            const Tax t(v);
            options.push_back({QString::number(t.id()), t.name()});
            if (chosen && t.id() == *chosen) {
                m_draft.taxId = t.id();
                m_draft.taxRate = t.amount();
            }
        }
    // Restores the tax found in the list rather than the earlier choice, so the field and the
    // draft agree when that tax has disappeared.
    setOptionsKeeping(m_tax, options, QStringLiteral("Impuesto"), m_draft.taxId);
}

// Nothing may be added during a save, because the purchase being sent was read from the draft
// before it. A choice with variation id 0 has no variation to buy and is ignored.
void PurchaseForm::pick(const ProductChoice& choice) {
    if (m_saving || choice.variationId == 0)
        return;
    // The catalog's purchase price, else the latest known; the selling price is never a cost.
    PurchaseItem item{choice.product.id(), choice.variationId, choice.name,
                      choice.purchasePrice.cents() > 0
                          ? choice.purchasePrice
                          : startingCost(choice.product, choice.variationId, m_latestPrices)};
    addPurchaseItem(m_draft, item);
    linesChanged();
}

namespace {

// A sign or an icon alone says little, so the name is given both to screen readers and as a
// tooltip.
ui::Button* smallButton(const QString& text, const QString& icon, const QString& name, QWidget* parent) {
    auto* b = new ui::Button(text, QStringLiteral("outline"), QStringLiteral("sm"), parent);
    if (!icon.isEmpty())
        b->setIconName(icon);
    b->setAccessibleName(name);
    b->setToolTip(name);
    return b;
}

} // namespace

// One row per line; rebuilt whole on every change of the lines (a press may come from a row that
// is replaced, so the old rows go later). Typing a cost changes only the draft and the totals.
void PurchaseForm::rebuildLines() {
    // takeAt only detaches an item: the item is deleted here, while its widget lives until the
    // event loop deletes it. Hiding it at once keeps the old row from showing beside the new ones.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_draft.lines.empty()) {
        QLabel* none = ui::textLabel(QStringLiteral("Agrega productos a comprar."), "muted", m_linesBox);
        none->setAccessibleName(none->text());
        m_lines->addWidget(none);
        return;
    }
    for (std::size_t i = 0; i < m_draft.lines.size(); ++i)
        m_lines->addWidget(lineRow(i));
}

void PurchaseForm::linesChanged() {
    rebuildLines();
    refreshTotals();
    refreshState();
}

// Name, −, quantity, +, cost and bin.
QWidget* PurchaseForm::lineRow(std::size_t i) {
    // This reference is only good while the row is being built. The handlers capture the index
    // instead, because changing the lines can move them in memory.
    const PurchaseFormLine& line = m_draft.lines[i];
    auto* row = new QWidget(m_linesBox);
    row->setObjectName(QStringLiteral("purchaseLine"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    QLabel* name = ui::textLabel(line.item.name, "body", row);
    name->setAccessibleName(line.item.name);
    name->setWordWrap(true);
    h->addWidget(name, 1);
    auto* minus = smallButton(QStringLiteral("−"), QString(), QStringLiteral("Quitar uno"), row);
    connect(minus, &QPushButton::clicked, this, [this, i] {
        lowerQuantity(m_draft, i);
        linesChanged();
    });
    h->addWidget(minus);
    QLabel* qty = ui::textLabel(QString::number(line.quantity), "body", row);
    qty->setAccessibleName(qty->text());
    qty->setMinimumWidth(28);
    qty->setAlignment(Qt::AlignCenter);
    h->addWidget(qty);
    auto* plus = smallButton(QStringLiteral("+"), QString(), QStringLiteral("Agregar uno"), row);
    connect(plus, &QPushButton::clicked, this, [this, i] {
        raiseQuantity(m_draft, i);
        linesChanged();
    });
    h->addWidget(plus);
    auto* cost = new ui::AmountInput(QStringLiteral("Costo"), row);
    // The text is set before the handler is connected, so restoring a cost does not count as
    // typing.
    cost->setText(line.costText);
    cost->setFixedWidth(kCostWidth);
    connect(cost, &ui::AmountInput::textChanged, this, [this, i](const QString& t) {
        // A replaced row lives on until the event loop deletes it, and by then its index may be
        // past the end of a shorter list.
        if (i < m_draft.lines.size())
            m_draft.lines[i].costText = t;
        refreshTotals();
    });
    h->addWidget(cost, 0, Qt::AlignTop);
    auto* bin = smallButton(QString(), QStringLiteral("delete"), QStringLiteral("Quitar producto"), row);
    connect(bin, &QPushButton::clicked, this, [this, i] {
        removeLine(m_draft, i);
        linesChanged();
    });
    h->addWidget(bin);
    // Follows the same lock that refreshState puts on the whole box of lines.
    row->setEnabled(!m_saving);
    return row;
}

// The accessible names are set along with the texts so that screen readers get the current
// amounts.
void PurchaseForm::refreshTotals() {
    const PurchaseTotals t = purchaseTotals(m_draft);
    const QString symbol = useBusiness().currencySymbol;
    m_subtotal->setText(fmtMoney(t.subtotal, symbol));
    m_subtotal->setAccessibleName(m_subtotal->text());
    m_total->setText(fmtMoney(t.total, symbol));
    m_total->setAccessibleName(m_total->text());
}

// Call it after any change to m_saving, m_error or a part of the draft that purchaseReady looks
// at. The locks, the button and the error line are all worked out here from those three.
void PurchaseForm::refreshState() {
    m_submit->setLoading(m_saving);
    m_submit->setEnabled(purchaseReady(m_draft) && !m_saving);
    m_back->setEnabled(!m_saving);
    m_search->setEnabled(!m_saving);
    // Disabling m_linesBox also disables the quantity, cost and bin controls of each row inside
    // it.
    for (QWidget* field :
         std::initializer_list<QWidget*>{m_location, m_status, m_supplier, m_date, m_discountType, m_discount,
                                         m_tax, m_shipping, m_payTerm, m_payTermType, m_paidNow, m_linesBox})
        field->setEnabled(!m_saving);
    m_errorBox->setText(m_error);
    m_errorBox->setAccessibleName(m_error);
    m_errorBox->setVisible(!m_error.isEmpty());
}

bool PurchaseForm::confirmed() const {
    return m_pages->currentIndex() == 1;
}

void PurchaseForm::submit() {
    // Repeats the button's own condition, so a call by another route cannot send twice, resend a
    // recorded purchase or send an incomplete one.
    if (m_saving || confirmed() || !purchaseReady(m_draft))
        return;
    m_error.clear();
    // The draft holds only a day, so the current time of day is passed along. The result is either
    // an error text for the user or the purchase to send.
    auto read = readPurchaseDraft(m_draft, clock::now().time().toString(QStringLiteral("HH:mm:ss")));
    if (auto* line = std::get_if<QString>(&read)) {
        m_error = *line;
        refreshState();
        return;
    }
    NewPurchase purchase = std::get<NewPurchase>(std::move(read));
    const std::string body = purchaseKeyBody(purchase);
    // The key lets the server recognise a repeat of the same request. Pressing again after a
    // failure with the same body reuses it, so a purchase that was recorded but whose answer got
    // lost need not be recorded twice. If a changed field alters the body, a new key is made.
    if (m_key.empty() || body != m_keyedBody) {
        m_key = newIdempotencyKey();
        m_keyedBody = body;
    }
    // Taken now so that the confirmation shows the total of the purchase that was sent.
    m_confirmedTotal = purchaseTotals(m_draft).total;
    m_saving = true;
    // Leaving now would lose the answer: the purchase may be recorded with nobody told.
    router().hold(savingHoldText());
    refreshState();
    // Both outcomes go to finish, which is what ends the saving state and lets the router go.
    ui::runFor<json::value>(
        this, submitPurchase(std::move(purchase), m_key), [this](json::value) { finish(true, {}); },
        [this](std::exception_ptr error) { finish(false, purchaseSaveErrorText(error)); });
}

void PurchaseForm::finish(bool ok, const QString& error) {
    m_saving = false;
    router().release();
    // The key and its body are kept on failure, so an unchanged retry counts as the same request.
    // The fields open again with the draft as it was.
    if (!ok) {
        m_error = error;
        refreshState();
        return;
    }
    // This purchase is recorded, so its key must not serve for another one.
    m_key.clear();
    m_keyedBody.clear();
    m_error.clear();
    refreshState();
    // The list shows the new purchase, and the catalog its new stock and costs.
    queryClient().invalidate(QueryKey{kPurchasesKey});
    // The same key that bindQueries observes for the search panel.
    queryClient().invalidate(productCatalogKey());
    // Goods received raise the branch's stock, which the sale screen checks before selling.
    if (m_draft.status == QLatin1String("received") && m_draft.locationId)
        queryClient().invalidate(QueryKey{"catalog", *m_draft.locationId});
    m_confirmedLabel->setText(fmtMoney(m_confirmedTotal, useBusiness().currencySymbol));
    m_confirmedLabel->setAccessibleName(m_confirmedLabel->text());
    // The confirmation has its own button for leaving, which also goes through leave.
    m_back->hide();
    m_pages->setCurrentIndex(1);
}

// Both the back button and "Ver compras" end here. During a save it does nothing, so the form
// stays to receive the answer.
void PurchaseForm::leave() {
    if (!m_saving)
        Q_EMIT done();
}

} // namespace vdr
