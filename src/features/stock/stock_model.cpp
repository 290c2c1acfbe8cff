/*
 * Holds the rules behind stock adjustments and transfers. Free functions change the chosen lines,
 * build request bodies, and turn received records into rows, CSV and details; those that change
 * lines work on a copy and return it. StockForm keeps the state of one new record: an accepted
 * edit goes through edited(), which drops the idempotency key and emits changed(). submit() marks
 * the form busy and starts sendRecord(), which awaits postStockRecord(), marks the list stale on
 * success and reports back through finish() if the form still exists.
 */
#include "features/stock/stock_model.h"

#include "lib/api.h"
#include "lib/csv_export.h"
#include "lib/dates.h"
#include "lib/detached.h"
#include "lib/erp/sales.h"
#include "lib/error_text.h"

#include <QPointer>
#include <algorithm>

namespace vdr::stock {

namespace {

Money moneyOr0(const Record& record, std::string_view key) {
    // Only an amount out of range is absorbed here; any other exception goes on to the caller.
    try {
        return record.money(key);
    } catch (const AmountOutOfRange&) {
        return {}; // a figure beyond real money shows as 0 rather than losing the whole list
    }
}

// A reference made of blanks counts as missing. One that has text is returned as it came,
// untrimmed.
QString refOr(const std::optional<QString>& ref, const QString& fallback) {
    return ref && !ref->trimmed().isEmpty() ? *ref : fallback;
}

// Keeps the date part of a timestamp that starts with it: "2030-01-15 08:30:00" gives
// "2030-01-15". Shorter text comes back whole.
QString dayOf(const QString& timestamp) {
    return timestamp.left(10);
}

// A missing or empty type reads as normal. Only the first letter changes, so "abnormal" becomes
// "Abnormal".
QString typeText(const StockAdjustment& record) {
    QString type = record.adjustmentType().value_or(QString());
    if (type.isEmpty())
        type = QStringLiteral("normal");
    return type.left(1).toUpper() + type.mid(1);
}

std::vector<DetailLine> detailLines(const std::vector<vdr::StockLine>& lines) {
    std::vector<DetailLine> out;
    out.reserve(lines.size());
    for (const vdr::StockLine& line : lines)
        out.emplace_back(json::object(line.raw()));
    return out;
}

// Returns end() when the variation has no line, so callers must compare before using the iterator.
// It points into the vector passed in and lasts only until that vector changes size.
StockLines::iterator lineOf(StockLines& lines, qint64 variationId) {
    return std::find_if(lines.begin(), lines.end(),
                        [variationId](const ChosenLine& l) { return l.variationId == variationId; });
}

const char* pathOf(Kind kind) {
    return kind == Kind::Adjustment ? "connector/api/stock-adjustment" : "connector/api/stock-transfer";
}

QCoro::Task<json::value> postToServer(Kind kind, json::value body) {
    co_return co_await api().post(pathOf(kind), std::move(body));
}

// One sender shared by every form in the process. It is returned by reference so that setPoster()
// can replace it in place.
StockForm::Poster& poster() {
    static StockForm::Poster current = postToServer;
    return current;
}

// Asks for a single page of 50 records and turns the typed result back into a JSON array, the form
// RecordsModel::setRecords() reads.
QCoro::Task<json::value> fetchAdjustments() {
    StockAdjustmentQuery query;
    query.per_page = kRecordsPerPage;
    const std::vector<StockAdjustment> records = co_await listStockAdjustments(query);
    co_return json::value(toJsonArray(records));
}

QCoro::Task<json::value> fetchTransfers() {
    StockTransferQuery query;
    query.per_page = kRecordsPerPage;
    const std::vector<StockTransfer> records = co_await listStockTransfers(query);
    co_return json::value(toJsonArray(records));
}

// Runs one registration. The list goes stale on success even when the form was left meanwhile,
// so the new record is never missing from it.
QCoro::Task<> sendRecord(QPointer<StockForm> form, Kind kind, json::value body,
                         std::function<void(std::exception_ptr)> settle) {
    std::exception_ptr error;
    try {
        co_await postStockRecord(kind, std::move(body));
    } catch (...) {
        // Nobody awaits this task, so the failure is kept in a variable and handed over below
        // instead of being thrown on.
        error = std::current_exception();
    }
    // Runs before settle(), so the list is already stale when registered() reaches its receivers.
    if (!error)
        queryClient().invalidate(listKey(kind));
    // The form may have been deleted during the await, which empties the QPointer. settle()
    // captures the bare form pointer, so it may run only behind this test; without a form, a
    // failure goes to the log.
    if (form)
        settle(error);
    else if (error)
        logFailure(QStringLiteral("stock"), QString::fromLatin1(pathOf(kind)), error);
}

} // namespace

Money lineValue(Kind kind, const ProductChoice& choice) {
    return kind == Kind::Adjustment ? choice.purchasePrice : choice.sellPrice;
}

StockLines withPicked(StockLines lines, const ProductChoice& choice, Kind kind) {
    if (auto it = lineOf(lines, choice.variationId); it != lines.end()) {
        // A second pick of the same variation only raises the quantity: the line keeps its place,
        // its name and the price taken at the first pick.
        ++it->qty;
        return lines;
    }
    lines.push_back(ChosenLine{choice.product, choice.variationId, choice.name, choice.subSku, 1,
                               lineValue(kind, choice)});
    return lines;
}

StockLines withStep(StockLines lines, qint64 variationId, int step) {
    // At quantity 1 a step of -1 gives max(1, 0) = 1, so the line stays. An unknown variation
    // leaves the lines unchanged.
    if (auto it = lineOf(lines, variationId); it != lines.end())
        it->qty = std::max(1, it->qty + step);
    return lines;
}

StockLines without(StockLines lines, qint64 variationId) {
    if (auto it = lineOf(lines, variationId); it != lines.end())
        lines.erase(it);
    return lines;
}

// The price sent is the value of one unit, in major units, and is not multiplied by the quantity.
std::vector<StockLineBody> lineBodies(const StockLines& lines) {
    std::vector<StockLineBody> out;
    out.reserve(lines.size());
    for (const ChosenLine& l : lines)
        out.push_back(StockLineBody{l.product.id(), l.variationId, double(l.qty), l.price.toMajor()});
    return out;
}

NewStockAdjustment adjustmentBody(qint64 locationId, const QString& type, const StockLines& lines,
                                  const QString& timestamp) {
    NewStockAdjustment body;
    body.location_id = locationId;
    body.adjustment_type = type;
    body.transaction_date = timestamp;
    body.products = lineBodies(lines);
    return body;
}

NewStockTransfer transferBody(qint64 from, qint64 to, const StockLines& lines, const QString& timestamp) {
    NewStockTransfer body;
    body.location_id = from;
    body.transfer_location_id = to;
    body.transaction_date = timestamp;
    // The form offers no status to choose, so every transfer built here is sent with this one.
    body.status = QStringLiteral("completed");
    body.products = lineBodies(lines);
    return body;
}

// sendRecord() invalidates by this key, so a query for the list must use the same one to be
// refreshed after a write.
QueryKey listKey(Kind kind) {
    return QueryKey{kind == Kind::Adjustment ? "stock-adjustments" : "stock-transfers"};
}

// The returned functions capture nothing, so they can be stored and called long after this call
// has ended.
QueryFn listFetcher(Kind kind) {
    if (kind == Kind::Adjustment)
        return [] {
            return fetchAdjustments();
        };
    return [] {
        return fetchTransfers();
    };
}

RecordRow adjustmentRow(const StockAdjustment& record, const QString& symbol) {
    return RecordRow{refOr(record.refNo(), QStringLiteral("Ajuste #%1").arg(record.id())),
                     typeText(record) + QStringLiteral(" · ") + dayOf(record.transactionDate()),
                     fmtMoney(moneyOr0(record, "final_total"), symbol)};
}

RecordRow transferRow(const StockTransfer& record, const QString& symbol) {
    return RecordRow{refOr(record.refNo(), QStringLiteral("Transferencia #%1").arg(record.id())),
                     dayOf(record.transactionDate()), fmtMoney(moneyOr0(record, "final_total"), symbol)};
}

QByteArray recordsCsv(Kind kind, const std::vector<Record>& records) {
    std::vector<CsvRow> rows;
    rows.reserve(records.size());
    for (const Record& r : records) {
        if (kind == Kind::Adjustment) {
            const StockAdjustment a(r.raw());
            // Only the title is taken from the row, so no currency symbol is needed; the amount
            // goes in as Money rather than as the formatted text of the list.
            rows.push_back({adjustmentRow(a, {}).title, typeText(a), dayOf(a.transactionDate()),
                            moneyOr0(a, "final_total")});
        } else {
            const StockTransfer t(r.raw());
            rows.push_back(
                {transferRow(t, {}).title, dayOf(t.transactionDate()), moneyOr0(t, "final_total")});
        }
    }
    // The headings must follow the order of the cells pushed above: four columns for an
    // adjustment, three for a transfer, which has no type.
    const QStringList header =
        kind == Kind::Adjustment
            ? QStringList{QStringLiteral("Ajuste"), QStringLiteral("Tipo"), QStringLiteral("Fecha"),
                          QStringLiteral("Valor ajustado")}
            : QStringList{QStringLiteral("Transferencia"), QStringLiteral("Fecha"), QStringLiteral("Total")};
    return csvDocument(header, rows);
}

TransactionDetail adjustmentDetail(const StockAdjustment& record, const QString& symbol) {
    // Starting from the list's own row keeps the title, subtitle and amount of the dialog equal to
    // those of the row it belongs to.
    const RecordRow row = adjustmentRow(record, symbol);
    TransactionDetail detail;
    detail.title = row.title;
    detail.subtitle = row.subtitle;
    detail.lines = detailLines(record.lines());
    detail.summary = {SummaryRow{QStringLiteral("Valor ajustado"), row.amount, true}};
    return detail;
}

TransactionDetail transferDetail(const StockTransfer& record, const QString& symbol) {
    const RecordRow row = transferRow(record, symbol);
    TransactionDetail detail;
    detail.title = row.title;
    detail.subtitle = row.subtitle;
    // A transfer takes its lines from sellLines(), where an adjustment uses lines().
    detail.lines = detailLines(record.sellLines());
    detail.summary = {SummaryRow{QStringLiteral("Total"), row.amount, true}};
    return detail;
}

// The texts are static, so the returned reference stays valid for the rest of the program.
const Texts& textsOf(Kind kind) {
    static const Texts adjustment{QStringLiteral("Ajuste de stock"),
                                  QStringLiteral("Corrige el inventario por mermas, daños o conteo."),
                                  QStringLiteral("Nuevo ajuste"),
                                  QStringLiteral("Sin ajustes registrados."),
                                  QStringLiteral("database"),
                                  QStringLiteral("No se pudo registrar el ajuste.")};
    static const Texts transfer{QStringLiteral("Transferencias de stock"),
                                QStringLiteral("Mueve inventario entre tus sucursales."),
                                QStringLiteral("Nueva transferencia"),
                                QStringLiteral("Sin transferencias registradas."),
                                QStringLiteral("truck"),
                                QStringLiteral("No se pudo registrar la transferencia.")};
    return kind == Kind::Adjustment ? adjustment : transfer;
}

QString registerText(Kind kind, int lines) {
    return (kind == Kind::Adjustment ? QStringLiteral("Registrar ajuste (%1 productos)")
                                     : QStringLiteral("Transferir (%1 productos)"))
        .arg(lines);
}

const std::vector<TypeOption>& adjustmentTypes() {
    static const std::vector<TypeOption> types{{QStringLiteral("normal"), QStringLiteral("Normal")},
                                               {QStringLiteral("abnormal"), QStringLiteral("Anormal")}};
    return types;
}

// A failed request and a refused answer both leave here as exceptions, which sendRecord() catches
// in one place.
QCoro::Task<WriteAnswer> postStockRecord(Kind kind, json::value body) {
    const json::value answer = co_await poster()(kind, std::move(body));
    co_return checkWriteAnswer(answer, NeedsId::Yes);
}

StockForm::StockForm(Kind kind, std::vector<AuthLocation> locations, QObject* parent)
    : QObject(parent), m_kind(kind), m_locations(std::move(locations)) {
    // Reads the member because the parameter has been moved from. With locations 3 and 5, a
    // transfer starts from 3 to 5; with a single location the destination stays empty and
    // canRegister() is false.
    if (!m_locations.empty())
        m_branch = m_locations[0].locationId();
    if (kind == Kind::Transfer && m_locations.size() > 1)
        m_destination = m_locations[1].locationId();
}

// Takes effect for all forms, including those already open, since the sender is looked up at each
// send.
void StockForm::setPoster(Poster next) {
    poster() = next ? std::move(next) : Poster(postToServer);
}

void StockForm::setBranch(std::optional<qint64> id) {
    // Setting the same value again returns before edited(), so it neither drops the idempotency
    // key nor emits changed(). The setters for destination and type do likewise.
    if (m_busy || id == m_branch)
        return;
    m_branch = id;
    edited();
}

void StockForm::setDestination(std::optional<qint64> id) {
    if (m_busy || id == m_destination)
        return;
    m_destination = id;
    edited();
}

void StockForm::setAdjustmentType(const QString& type) {
    if (m_busy || type == m_type)
        return;
    m_type = type;
    edited();
}

void StockForm::setLines(StockLines lines) {
    if (m_busy) // what is being sent is what the form shows
        return;
    m_lines = std::move(lines);
    edited();
}

void StockForm::edited() {
    m_key.clear(); // what is sent next is another record
    Q_EMIT changed();
}

bool StockForm::sameBranches() const {
    // Two unset branches do not count as the same; both need an id before they are compared.
    return m_kind == Kind::Transfer && m_branch && m_destination && *m_branch == *m_destination;
}

bool StockForm::canRegister() const {
    if (m_lines.empty() || !m_branch)
        return false;
    // An adjustment needs lines and a branch. A transfer also needs a destination other than its
    // origin: 3 to 5 passes, 3 to 3 does not.
    return m_kind == Kind::Adjustment || (m_destination && !sameBranches());
}

// Reads the branch and, for a transfer, the destination without testing them, so it may be called
// only while canRegister() is true. m_key must be set by then as well.
json::value StockForm::body() const {
    const QString when = transactionTimestamp();
    json::object body = m_kind == Kind::Adjustment
                            ? adjustmentBody(*m_branch, m_type, m_lines, when).toJson()
                            : transferBody(*m_branch, *m_destination, m_lines, when).toJson();
    body["idempotency_key"] = m_key;
    return body;
}

void StockForm::submit() {
    if (m_busy || !canRegister())
        return;
    // Set before changed() is emitted, so the widgets redraw as disabled and a second submit()
    // from a receiver is ignored.
    m_busy = true;
    // The text of the last failure goes away when a new try starts; an edit alone leaves it in
    // place.
    m_error.clear();
    if (m_key.empty())
        m_key = newIdempotencyKey();
    Q_EMIT changed();
    // The task is not awaited: the outcome arrives through finish(), which is called only if the
    // form is still alive.
    sendRecord(QPointer<StockForm>(this), m_kind, body(),
               [this](std::exception_ptr error) { finish(error); });
}

void StockForm::finish(std::exception_ptr error) {
    // Cleared before changed(), so the redraw enables the widgets again and a failed record can be
    // edited or sent once more.
    m_busy = false;
    if (error)
        m_error = actionErrorText(error, textsOf(m_kind).failed);
    Q_EMIT changed();
    // Comes last, when the form has settled, because a receiver may react by closing it.
    if (!error)
        Q_EMIT registered();
}

} // namespace vdr::stock
