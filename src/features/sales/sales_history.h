#pragma once

// The sales history's decisions, free of widgets: what the list asks the server, how a typed search
// narrows it (and when one older sale is fetched by its id), and how each sale reads in a row.

#include "lib/erp/sales.h"
#include "lib/query/query_client.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

inline constexpr char kSellsScope[] = "sells";
inline constexpr char kSellByIdScope[] = "sell-by-id";
inline constexpr int kRecentSalesDays = 7;
inline constexpr int kRecentSalesLimit = 50;

// ["sells", "recent"]: the list the screen shows (a volatile scope, never restored from disk).
QueryKey recentSalesKey();
// ["sell-by-id", text as typed].
QueryKey sellByIdKey(const QString& typed);
// Seven days before `today` to `today`, at most 50, newest first.
SellQuery recentSalesQuery(const QDate& today);

// The colour meaning of a pill or badge.
enum class Tone { Success, Warning, Danger, Muted };

struct Pill {
    QString text;
    Tone tone = Tone::Muted;
};

// "2025-03-04 10:15" out of "2025-03-04T10:15:22"; "2025-03-04" for the date alone.
QString dateWithMinutes(const QString& transactionDate);
QString dateOnly(const QString& transactionDate);

// The invoice number, or "Venta #{id}".
QString saleTitle(const Sell& sale);
// The customer's name, or `fallback` when the sale carries none.
QString saleCustomer(const Sell& sale, const QString& fallback = QStringLiteral("Cliente"));
// "{customer} · {date with minutes}".
QString saleSubtitle(const Sell& sale);
// "Pagada" (green) for paid, the server's own status (amber) otherwise, "Pendiente" when absent.
Pill paymentPill(const Sell& sale);
bool isPaid(const Sell& sale);
// A sale takes a payment when it is a finished sale with an id on the server that is not paid:
// drafts and suspended sales owe nothing yet.
bool canTakePayment(const Sell& sale);

// The search as compared: trimmed and lower-cased.
QString searchNeedle(const QString& typed);
// Whether a sale stays in the list for this needle (id digits, invoice number or customer name).
bool matchesSearch(const Sell& sale, const QString& needle);
// The id to fetch on its own: the trimmed text is only digits and no loaded sale has that id.
std::optional<qint64> idToFetch(const std::vector<Sell>& loaded, const QString& typed);
// The rows shown, in the server's order: the matching loaded sales; when none match, the fetched
// sale alone if it is a real sale with an id.
std::vector<Sell> visibleSales(const std::vector<Sell>& loaded, const QString& typed,
                               const std::optional<Sell>& fetched);

// The sales a cached list answer holds, and the answer a list of sales is cached as.
std::vector<Sell> sellsIn(const boost::json::value* data);
boost::json::value sellsToJson(const std::vector<Sell>& sales);

} // namespace vdr
