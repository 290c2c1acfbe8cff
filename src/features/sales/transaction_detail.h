#pragma once

// What the transaction detail dialog shows, free of widgets: lines resolved against the product
// lookups, the summary with its total, the number beside the print actions and the printed items.
// Sales, purchases, adjustments and transfers all hand their records over in this form.

#include "features/sales/sales_history.h"
#include "lib/erp/product.h"
#include "lib/erp/record.h"
#include "lib/money.h"
#include "lib/print.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace vdr {

// One line given to the dialog (every member optional): product_id, variation_id, quantity,
// unit_price_inc_tax, unit_price, purchase_price.
class DetailLine : public Record {
public:
    using Record::id;
    using Record::Record;

    std::optional<qint64> productId() const { return id("product_id"); }
    double quantity() const { return num("quantity"); }
    // The first present of unit_price_inc_tax, unit_price, purchase_price, in cents (0 for none).
    Money unitPrice() const;
};

struct Badge {
    QString label;
    Tone tone = Tone::Muted;
};

struct SummaryRow {
    QString label;
    QString value; // already formatted
    bool strong = false;
};

struct DetailPayment {
    QString label;
    Money amount;
};

// Everything the dialog is opened with.
struct TransactionDetail {
    QString title;
    QString subtitle;
    std::vector<Badge> badges;
    std::vector<DetailLine> lines;
    std::vector<SummaryRow> summary;
    std::vector<DetailPayment> payments;
    std::optional<ReceiptData> invoice; // the print actions show only with one
};

// A line as its card shows it.
struct ResolvedLine {
    std::optional<qint64> productId;
    QString name;   // the product's, "Cargando…" while lookups load, else "Producto #{id}"
    QString detail; // "SKU {sku} · {unit}", either part left out when absent
    QString imageUrl;
    bool resolved = false; // the product record is there
    double quantity = 0;
    Money unitPrice;
    Money total;
};

std::vector<ResolvedLine> resolveLines(const std::vector<DetailLine>& lines,
                                       const std::map<qint64, Product>& products, bool lookupsLoading);
Money linesTotal(const std::vector<ResolvedLine>& lines);
// The given rows; when none is strong, a final strong "Total" with the computed total.
std::vector<SummaryRow> summaryRows(const std::vector<SummaryRow>& given, Money computed,
                                    const QString& symbol);
// "#" and the title's digits, or "—" when it has none.
QString titleNumber(const QString& title);
// What both print actions print, one item per resolved line.
std::vector<ReceiptItem> printedItems(const std::vector<ResolvedLine>& lines);
ReceiptData invoiceToPrint(ReceiptData invoice, const std::vector<ResolvedLine>& lines);
PackingData packingToPrint(const ReceiptData& invoice, const std::vector<ResolvedLine>& lines);
// The distinct product ids of the lines, in order of first appearance.
std::vector<boost::json::value> lineProductIds(const std::vector<DetailLine>& lines);

// The detail of one sale of the history.
TransactionDetail saleDetail(const Sell& sale, const QString& businessName, const QString& symbol);

} // namespace vdr
