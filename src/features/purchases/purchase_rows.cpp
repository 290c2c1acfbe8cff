/*
 * Turns purchase records into the list's rows, the detail dialog's content and the CSV export. The
 * fetch returns a JSON array, which purchasesIn reads back into typed records for the model to
 * hold. The model's roles, the dialog and the export share the same title, supplier and status
 * functions, so their wording agrees. The delegate lets the base class paint a row and then
 * colours its leading labels, which ties it to the order in which actionsOf lists them.
 */
#include "features/purchases/purchase_rows.h"

#include "components/ui/chip.h"
#include "components/ui/theme.h"
#include "features/purchases/purchase_form_model.h"
#include "lib/csv_export.h"

#include <QPainter>
#include <QPainterPath>

namespace vdr {

namespace json = boost::json;

namespace {

QString present(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

// Empty for a missing or unknown status; callers take that as the sign to leave the status out.
QString statusOf(const Purchase& purchase) {
    return purchaseStatusLabel(present(purchase.status()));
}

} // namespace

QString purchaseTitle(const Purchase& purchase) {
    const QString ref = present(purchase.refNo());
    return ref.isEmpty() ? QStringLiteral("Compra #%1").arg(purchase.id()) : ref;
}

QString purchaseSupplier(const Purchase& purchase) {
    const Contact supplier = purchase.contact();
    if (const QString business = present(supplier.supplierBusinessName()); !business.isEmpty())
        return business;
    if (const QString name = supplier.name().trimmed(); !name.isEmpty())
        return name;
    return QStringLiteral("Proveedor");
}

QString purchaseSubtitle(const Purchase& purchase) {
    return purchaseSupplier(purchase) + QStringLiteral(" · ") + purchase.transactionDate().left(10);
}

// Only the exact value "paid" counts. A partly paid purchase, or one with no payment status, is
// treated as owing and keeps its "Pagar" action.
bool purchasePaid(const Purchase& purchase) {
    return purchase.paymentStatus() == QStringLiteral("paid");
}

QString purchaseTotalText(const Purchase& purchase, const QString& symbol) {
    try {
        return fmtMoney(purchase.money("final_total"), symbol);
    } catch (const AmountOutOfRange&) {
        return QStringLiteral("—");
    }
}

TransactionDetail purchaseDetail(const Purchase& purchase, const QString& symbol) {
    TransactionDetail d;
    d.title = purchaseTitle(purchase);
    d.subtitle = purchaseSubtitle(purchase);
    // The status badge appears only for a known status, while the payment badge is always there,
    // matching the chips on the row.
    if (const QString status = statusOf(purchase); !status.isEmpty())
        d.badges.push_back({status, Tone::Muted});
    d.badges.push_back(purchasePaid(purchase) ? Badge{QStringLiteral("Pagada"), Tone::Success}
                                              : Badge{QStringLiteral("Por pagar"), Tone::Warning});
    for (const PurchaseLine& line : purchase.purchaseLines())
        d.lines.emplace_back(json::value(line.raw()));
    d.summary.push_back({QStringLiteral("Total"), purchaseTotalText(purchase, symbol), true});
    return d;
}

QByteArray purchasesCsv(const std::vector<Purchase>& purchases) {
    std::vector<CsvRow> rows;
    rows.reserve(purchases.size());
    for (const Purchase& p : purchases) {
        // Starts as empty text, and money() throws before the assignment, so an amount out of
        // range leaves the cell empty and the row is still exported. Otherwise the cell gets the
        // Money itself, not the text with the currency symbol.
        CsvCell total = QString();
        try {
            total = p.money("final_total");
        } catch (const AmountOutOfRange&) {
        }
        // The cells must stay in the order of the headings passed to csvDocument below; nothing
        // ties the two lists together but position.
        rows.push_back({purchaseTitle(p), purchaseSupplier(p), p.transactionDate().left(10), statusOf(p),
                        purchasePaid(p) ? QStringLiteral("Pagada") : QStringLiteral("Por pagar"), total});
    }
    return csvDocument({QStringLiteral("Compra"), QStringLiteral("Proveedor"), QStringLiteral("Fecha"),
                        QStringLiteral("Estado"), QStringLiteral("Pago"), QStringLiteral("Total")},
                       rows);
}

// Null data, as before a first answer, or data that is not an array gives an empty list. Elements
// that are not objects are skipped, so the result can be shorter than the array.
std::vector<Purchase> purchasesIn(const json::value* data) {
    std::vector<Purchase> out;
    if (data && data->is_array())
        for (const json::value& v : data->get_array())
            if (v.is_object())
                out.emplace_back(v);
    return out;
}

QCoro::Task<json::value> fetchPurchases() {
    PurchaseQuery query;
    query.per_page = kPurchasesPageSize;
    std::vector<Purchase> purchases = co_await listPurchases(query);
    json::array rows;
    rows.reserve(purchases.size());
    // The raw JSON is moved out of each record, so the purchases in this vector must not be read
    // after the loop.
    for (Purchase& p : purchases)
        rows.emplace_back(std::move(p.raw()));
    co_return rows;
}

// --- PurchaseRowsModel ---------------------------------------------------------------------------

void PurchaseRowsModel::setPurchases(std::vector<Purchase> purchases, const QString& currencySymbol) {
    // The swap has to sit between begin and end so that views drop their old indexes. It also ends
    // the life of every pointer that at() gave out earlier.
    beginResetModel();
    m_purchases = std::move(purchases);
    m_symbol = currencySymbol;
    endResetModel();
}

// The pointer leads into m_purchases and holds only until the next setPurchases. A row out of
// range, including the -1 of an invalid index, gives null.
const Purchase* PurchaseRowsModel::at(int row) const {
    return row >= 0 && row < int(m_purchases.size()) ? &m_purchases[std::size_t(row)] : nullptr;
}

// A valid parent has no children, which keeps the list flat as Qt expects.
int PurchaseRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_purchases.size());
}

// The order is a contract with PurchaseRowDelegate, which colours the first one or two entries by
// position. An unpaid received purchase gives "Recibida", "Por pagar", the total and "Pagar"; a
// paid one with an unknown status gives just "Pagada" and the total. Only "Pagar" has an id; the
// others are labels.
ui::RowActions PurchaseRowsModel::actionsOf(const Purchase& p) const {
    ui::RowActions actions;
    if (const QString status = statusOf(p); !status.isEmpty())
        actions.push_back({QString(), QString(), status});
    actions.push_back(
        {QString(), QString(), purchasePaid(p) ? QStringLiteral("Pagada") : QStringLiteral("Por pagar")});
    actions.push_back({QString(), QString(), purchaseTotalText(p, m_symbol)});
    if (!purchasePaid(p))
        actions.push_back(
            {kPay, QStringLiteral("Pagar"), QStringLiteral("Pagar"), QString(), ui::RowAction::Tone::Accent});
    return actions;
}

QVariant PurchaseRowsModel::data(const QModelIndex& index, int role) const {
    const Purchase* p = at(index.row());
    if (!p || index.parent().isValid())
        return {};
    switch (role) {
    case ui::ActionListRole::Title:
        return purchaseTitle(*p);
    case ui::ActionListRole::Subtitle:
        return purchaseSubtitle(*p);
    case ui::ActionListRole::Clickable:
        return true;
    case ui::ActionListRole::Actions:
        return QVariant::fromValue(actionsOf(*p));
    case PaidRole:
        return purchasePaid(*p);
    case HasStatusRole:
        return !statusOf(*p).isEmpty();
    default:
        return {};
    }
}

// --- PurchaseRowDelegate -------------------------------------------------------------------------

PurchaseRowDelegate::PurchaseRowDelegate(ui::ActionList* list) : ui::ActionListDelegate(list) {
}

// The base class paints first because the chips go on top of its labels, in the rectangles it laid
// out for them.
void PurchaseRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    ui::ActionListDelegate::paint(painter, option, index);
    const QVector<QRect> rects = actionRects(option.rect, index);
    const auto actions = index.data(ui::ActionListRole::Actions).value<ui::RowActions>();
    const bool hasStatus = index.data(PurchaseRowsModel::HasStatusRole).toBool();
    // The payment chip is always present and the status chip only when known, so entry 0 is the
    // status in a two-chip row and the payment in a one-chip row.
    const int chips = hasStatus ? 2 : 1;
    // Guards the indexing below; with too few rectangles or entries the plain labels stay as
    // painted.
    if (rects.size() < chips || actions.size() < chips)
        return;
    const bool paid = index.data(PurchaseRowsModel::PaidRole).toBool();
    // The view reuses this painter for other rows, so the font, pen and render hint set here must
    // be undone by restore.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(ui::uiFont(12, QFont::DemiBold));
    for (int i = 0; i < chips; ++i) {
        const bool isStatus = hasStatus && i == 0;
        const ui::Chip::Tone tone =
            isStatus ? ui::Chip::Tone::Muted : (paid ? ui::Chip::Tone::Success : ui::Chip::Tone::Warning);
        // Drawn over the plain label, centred on it, so its colour says what it means.
        const QRect label = rects[i];
        // A label 60 wide starting at x 100 and centred on y 30 gets a chip from x 98, 64 wide,
        // running from y 18 with a height of 24.
        const QRect chip(label.left() - 2, label.center().y() - 12, label.width() + 4, 24);
        QPainterPath path;
        path.addRoundedRect(QRectF(chip), 11, 11);
        painter->fillPath(path, ui::Chip::background(tone));
        painter->setPen(ui::Chip::foreground(tone));
        painter->drawText(chip, Qt::AlignCenter, actions[i].text);
    }
    painter->restore();
}

} // namespace vdr
