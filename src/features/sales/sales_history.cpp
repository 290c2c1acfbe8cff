/*
 * Prepares the sales list: its query and cache keys, the texts and payment state of each row, and
 * the search. A search first filters the loaded sales; idToFetch() says whether the typed text is
 * an id worth asking the server for, and visibleSales() shows that fetched sale only when no
 * loaded one matches. sellsIn() and sellsToJson() convert between the JSON rows and Sell records.
 */
#include "features/sales/sales_history.h"

#include "lib/dates.h"

#include <boost/json/array.hpp>

namespace vdr {

namespace json = boost::json;

QueryKey recentSalesKey() {
    return QueryKey{kSellsScope, "recent"};
}

// The text is used exactly as passed, so the same id typed with extra spaces makes a different
// key.
QueryKey sellByIdKey(const QString& typed) {
    return QueryKey{kSellByIdScope, json::string(typed.toStdString())};
}

// Covers the days up to and including today, newest first, capped at kRecentSalesLimit rows.
SellQuery recentSalesQuery(const QDate& today) {
    SellQuery q;
    q.start_date = iso(today.addDays(-kRecentSalesDays));
    q.end_date = iso(today);
    q.per_page = kRecentSalesLimit;
    q.order_by_date = QStringLiteral("desc");
    return q;
}

// Keeps the first 16 characters, which in ISO form end at the minutes, so seconds and any zone are
// dropped without conversion. Shorter text is kept whole.
QString dateWithMinutes(const QString& transactionDate) {
    return transactionDate.left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString dateOnly(const QString& transactionDate) {
    return transactionDate.left(10);
}

QString saleTitle(const Sell& sale) {
    const auto invoice = sale.invoiceNo();
    if (invoice && !invoice->isEmpty())
        return *invoice;
    return QStringLiteral("Venta #%1").arg(sale.id().value_or(0));
}

QString saleCustomer(const Sell& sale, const QString& fallback) {
    const auto name = sale.contact().text("name");
    return name && !name->isEmpty() ? *name : fallback;
}

QString saleSubtitle(const Sell& sale) {
    return saleCustomer(sale) + QStringLiteral(" · ") + dateWithMinutes(sale.transactionDate());
}

// A sale without a payment status counts as unpaid.
bool isPaid(const Sell& sale) {
    return sale.paymentStatus() == QStringLiteral("paid");
}

// A status other than paid is shown in the server's own word; a missing or empty one reads
// Pendiente.
Pill paymentPill(const Sell& sale) {
    if (isPaid(sale))
        return {QStringLiteral("Pagada"), Tone::Success};
    const auto status = sale.paymentStatus();
    if (status && !status->isEmpty())
        return {*status, Tone::Warning};
    return {QStringLiteral("Pendiente"), Tone::Warning};
}

// Paid, suspended and draft sales are refused, and so is a sale without a positive id, since the
// payment is sent against that id.
bool canTakePayment(const Sell& sale) {
    if (isPaid(sale) || sale.isSuspend() || sale.status() == QStringLiteral("draft"))
        return false;
    const auto id = sale.id();
    return id && *id > 0;
}

QString searchNeedle(const QString& typed) {
    return typed.trimmed().toLower();
}

// The needle must come from searchNeedle(), as only the sale's side is lowercased here. Ids match
// on any part, so 12 finds sale 512.
bool matchesSearch(const Sell& sale, const QString& needle) {
    if (needle.isEmpty())
        return true;
    if (const auto id = sale.id(); id && QString::number(*id).contains(needle))
        return true;
    if (sale.invoiceNo().value_or(QString()).toLower().contains(needle))
        return true;
    return sale.contact().textOr("name").toLower().contains(needle);
}

namespace {

// Accepts only 0 to 9, so signs, inner spaces and digits of other scripts are refused.
bool allDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

std::optional<qint64> idToFetch(const std::vector<Sell>& loaded, const QString& typed) {
    const QString text = typed.trimmed();
    // Beyond 18 digits it cannot be an id (and would not convert).
    if (!allDigits(text) || text.size() > 18)
        return std::nullopt;
    const qint64 id = text.toLongLong();
    // A sale already in the list needs no request. The comparison is by number, so 0012 matches
    // sale 12.
    for (const Sell& s : loaded)
        if (s.id() == id)
            return std::nullopt;
    return id;
}

std::vector<Sell> visibleSales(const std::vector<Sell>& loaded, const QString& typed,
                               const std::optional<Sell>& fetched) {
    const QString needle = searchNeedle(typed);
    std::vector<Sell> out;
    for (const Sell& s : loaded)
        if (matchesSearch(s, needle))
            out.push_back(s);
    // The fetched sale is a last resort: it needs an id and must pass isRealSale(), and it is not
    // tested against the needle here.
    if (out.empty() && fetched && fetched->id() && isRealSale(*fetched))
        out.push_back(*fetched);
    return out;
}

// Missing data or anything but an array gives an empty list, so callers need no check of their
// own.
std::vector<Sell> sellsIn(const json::value* data) {
    std::vector<Sell> sales;
    if (data && data->is_array()) {
        sales.reserve(data->get_array().size());
        for (const json::value& row : data->get_array())
            sales.emplace_back(row);
    }
    return sales;
}

json::value sellsToJson(const std::vector<Sell>& sales) {
    json::array rows;
    rows.reserve(sales.size());
    for (const Sell& s : sales)
        rows.push_back(s.raw());
    return rows;
}

} // namespace vdr
