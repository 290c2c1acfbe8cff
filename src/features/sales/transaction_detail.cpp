/*
 * Turns a record's raw lines into what the detail dialog shows and prints, without touching any
 * widget. saleDetail() builds the dialog's input from a sale; resolveLines() then joins its lines
 * with the products found so far and is meant to be run again as more arrive. The totals, summary
 * rows and printed items are all derived from those resolved lines. The functions keep no state,
 * so the caller holds the lines between calls.
 */
#include "features/sales/transaction_detail.h"

#include <set>

namespace vdr {

namespace json = boost::json;

// A key holding null counts as absent, but a zero counts as a price: with unit_price_inc_tax null
// and unit_price 12.50 the result is 12.50, while an inc-tax price of 0 ends the search at 0.
Money DetailLine::unitPrice() const {
    for (const char* key : {"unit_price_inc_tax", "unit_price", "purchase_price"})
        if (const json::value* v = get(key); v && !v->is_null())
            return Money::fromWire(Num(*v));
    return {};
}

namespace {

QString productDetail(const Product& product) {
    QStringList parts;
    if (const auto sku = product.sku(); sku && !sku->isEmpty())
        parts << QStringLiteral("SKU %1").arg(*sku);
    if (const auto unit = product.unitName(); unit && !unit->isEmpty())
        parts << *unit;
    return parts.join(QStringLiteral(" · "));
}

} // namespace

std::vector<ResolvedLine> resolveLines(const std::vector<DetailLine>& lines,
                                       const std::map<qint64, Product>& products, bool lookupsLoading) {
    std::vector<ResolvedLine> out;
    out.reserve(lines.size());
    for (const DetailLine& line : lines) {
        ResolvedLine r;
        r.productId = line.productId();
        r.quantity = line.quantity();
        r.unitPrice = line.unitPrice();
        // Computed from the line's own price and quantity, so it is right before the product is
        // known: 3 at 12.50 give 37.50.
        r.total = r.unitPrice.times(r.quantity);
        // A line without a product id takes the same path as a product not found, and ends up as
        // "Producto #0" once nothing is loading.
        const auto found = r.productId ? products.find(*r.productId) : products.end();
        if (found != products.end()) {
            r.resolved = true;
            r.name = found->second.name();
            r.detail = productDetail(found->second);
            r.imageUrl = found->second.imageUrl().value_or(QString());
        } else if (lookupsLoading) {
            r.name = QStringLiteral("Cargando…");
        } else {
            r.name = QStringLiteral("Producto #%1").arg(r.productId.value_or(0));
        }
        out.push_back(std::move(r));
    }
    return out;
}

Money linesTotal(const std::vector<ResolvedLine>& lines) {
    Money total;
    for (const ResolvedLine& l : lines)
        total += l.total;
    return total;
}

std::vector<SummaryRow> summaryRows(const std::vector<SummaryRow>& given, Money computed,
                                    const QString& symbol) {
    std::vector<SummaryRow> rows = given;
    const bool hasStrong =
        std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return r.strong; });
    // One strong row among those given is enough to leave the computed total out, so a sale from
    // saleDetail() keeps the server's total.
    if (!hasStrong)
        rows.push_back({QStringLiteral("Total"), fmtMoney(computed, symbol), true});
    return rows;
}

// Joins all ASCII digits, wherever they stand: "FAC-001/25" gives "#00125".
QString titleNumber(const QString& title) {
    QString digits;
    for (QChar c : title)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits.isEmpty() ? QStringLiteral("—") : QStringLiteral("#") + digits;
}

std::vector<ReceiptItem> printedItems(const std::vector<ResolvedLine>& lines) {
    std::vector<ReceiptItem> items;
    items.reserve(lines.size());
    for (const ResolvedLine& l : lines) {
        // A line still loading prints as its id, never as "Cargando…".
        const QString name =
            l.resolved ? l.name : QStringLiteral("Producto #%1").arg(l.productId.value_or(0));
        items.push_back({name, l.quantity, l.unitPrice.toMajor()});
    }
    return items;
}

// Works on its own copy, so the caller's invoice can be printed again. Only the items are
// replaced; the total stays as given and is not summed from the lines.
ReceiptData invoiceToPrint(ReceiptData invoice, const std::vector<ResolvedLine>& lines) {
    invoice.items = printedItems(lines);
    return invoice;
}

PackingData packingToPrint(const ReceiptData& invoice, const std::vector<ResolvedLine>& lines) {
    return {invoice.businessName, invoice.locationName, invoice.dateStr, invoice.customerName,
            printedItems(lines)};
}

std::vector<json::value> lineProductIds(const std::vector<DetailLine>& lines) {
    std::vector<json::value> ids;
    // insert() reports true only for an id not seen before, so lines with products 7, 3, 7 give 7,
    // 3.
    std::set<qint64> seen;
    for (const DetailLine& l : lines)
        if (const auto id = l.productId(); id && seen.insert(*id).second)
            ids.emplace_back(*id);
    return ids;
}

TransactionDetail saleDetail(const Sell& sale, const QString& businessName, const QString& symbol) {
    TransactionDetail d;
    d.title = saleTitle(sale);
    d.subtitle = saleSubtitle(sale);
    d.badges.push_back(isPaid(sale) ? Badge{QStringLiteral("Pagada"), Tone::Success}
                                    : Badge{QStringLiteral("Por pagar"), Tone::Warning});
    for (const SellLine& line : sale.sellLines())
        d.lines.emplace_back(json::value(line.raw()));
    d.summary.push_back({QStringLiteral("Total"), fmtMoney(sale.money("final_total"), symbol), true});
    // The items stay empty here, because the product names come later from the lookups;
    // invoiceToPrint() fills them in at print time.
    ReceiptData invoice;
    invoice.businessName = businessName;
    invoice.dateStr = dateWithMinutes(sale.transactionDate());
    invoice.customerName = saleCustomer(sale, QStringLiteral("Consumidor Final"));
    invoice.currency = symbol;
    invoice.total = sale.money("final_total").toMajor();
    d.invoice = invoice;
    return d;
}

} // namespace vdr
