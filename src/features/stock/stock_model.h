#pragma once

// What the stock adjustment and transfer screens decide, apart from their widgets: the chosen
// lines and their buttons, the request bodies, the recent-records lists with their rows and
// detail, and the form with its defaults, enabled states and one write at a time.

#include "features/sales/transaction_detail.h"
#include "features/stock/product_search_model.h"
#include "lib/auth.h"
#include "lib/erp/stock_movement.h"
#include "lib/query/query_client.h"
#include "lib/write_answer.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace vdr::stock {

enum class Kind { Adjustment, Transfer };

// One chosen variation and how many units move (a line of the picker).
struct ChosenLine {
    Product product;
    qint64 variationId = 0;
    QString name; // as the search offered it (with the variation when the product has several)
    QString subSku;
    int qty = 1; // whole units, at least 1
    Money price; // unit value sent with the line; not shown
};
// One line per variation, in the order first added.
using StockLines = std::vector<ChosenLine>;

// An adjustment values the goods at what they cost; a transfer at their selling price.
Money lineValue(Kind kind, const ProductChoice& choice);

// The lines after a pick: that variation's line grows by 1, or a line of 1 is added at the end.
StockLines withPicked(StockLines lines, const ProductChoice& choice, Kind kind);
// The lines after minus (-1, never below 1) or plus (+1) on a variation's line.
StockLines withStep(StockLines lines, qint64 variationId, int step);
StockLines without(StockLines lines, qint64 variationId);

std::vector<StockLineBody> lineBodies(const StockLines& lines);
NewStockAdjustment adjustmentBody(qint64 locationId, const QString& type, const StockLines& lines,
                                  const QString& timestamp);
NewStockTransfer transferBody(qint64 from, qint64 to, const StockLines& lines, const QString& timestamp);

inline constexpr int kRecordsPerPage = 50;
QueryKey listKey(Kind kind); // "stock-adjustments" / "stock-transfers"
QueryFn listFetcher(Kind kind);

// A record row of a list, and what its detail dialog shows.
struct RecordRow {
    QString title;
    QString subtitle;
    QString amount;
};
RecordRow adjustmentRow(const StockAdjustment& record, const QString& symbol);
RecordRow transferRow(const StockTransfer& record, const QString& symbol);
// The file "Exportar CSV" writes: the list's rows in its order, with the adjustment's type and
// the date as columns of their own.
QByteArray recordsCsv(Kind kind, const std::vector<Record>& records);
TransactionDetail adjustmentDetail(const StockAdjustment& record, const QString& symbol);
TransactionDetail transferDetail(const StockTransfer& record, const QString& symbol);

// The texts that differ between the two screens.
struct Texts {
    QString title;
    QString subtitle;
    QString newButton;
    QString emptyText;
    QString emptyIcon;
    QString failed; // a registration that failed without the server's words
};
const Texts& textsOf(Kind kind);
// "Registrar ajuste (2 productos)" / "Transferir (2 productos)": the count of lines, not units.
QString registerText(Kind kind, int lines);

// The adjustment types offered, value and label.
struct TypeOption {
    QString value;
    QString label;
};
const std::vector<TypeOption>& adjustmentTypes();

// The new record's form: branches, lines, whether it can be sent, and the one write it runs.
class StockForm : public QObject {
    Q_OBJECT
public:
    // Sends the body and answers what the server returned, as it came.
    using Poster = std::function<QCoro::Task<boost::json::value>(Kind, boost::json::value)>;

    StockForm(Kind kind, std::vector<AuthLocation> locations, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    const std::vector<AuthLocation>& locations() const { return m_locations; }

    // The adjustment's branch, or the transfer's origin.
    std::optional<qint64> branch() const { return m_branch; }
    std::optional<qint64> destination() const { return m_destination; }
    const QString& adjustmentType() const { return m_type; }
    const StockLines& lines() const { return m_lines; }

    void setBranch(std::optional<qint64> id);
    void setDestination(std::optional<qint64> id);
    void setAdjustmentType(const QString& type);
    void setLines(StockLines lines);

    // A transfer from a branch to itself.
    bool sameBranches() const;
    bool canRegister() const;
    QString buttonText() const { return registerText(m_kind, int(m_lines.size())); }

    bool busy() const { return m_busy; }
    const QString& error() const { return m_error; }
    // The key sent with the record: the same while the form is sent again unchanged after a
    // failure (an answer lost after the server booked it must not move the goods twice), a new
    // one once anything in it changes. Empty before the first press.
    const std::string& idempotencyKey() const { return m_key; }

    // Sends the record with its idempotency key; ignored while one is running or the form cannot
    // be sent. On success
    // the list is marked stale and registered() follows; on failure the form keeps everything
    // and shows why.
    void submit();

    // Tests send through a server of their own.
    static void setPoster(Poster poster); // empty: the ERP server

Q_SIGNALS:
    void changed();
    void registered();

private:
    boost::json::value body() const;
    void finish(std::exception_ptr error);
    void edited();

    Kind m_kind;
    std::vector<AuthLocation> m_locations;
    std::optional<qint64> m_branch;
    std::optional<qint64> m_destination;
    QString m_type = QStringLiteral("normal");
    StockLines m_lines;
    bool m_busy = false;
    QString m_error;
    std::string m_key;
};

// The write behind either form: the record posted and its answer checked (a refusal inside a
// success answer is an ApiError with the server's words; an answer without the new id is not a
// success).
QCoro::Task<WriteAnswer> postStockRecord(Kind kind, boost::json::value body);

} // namespace vdr::stock
