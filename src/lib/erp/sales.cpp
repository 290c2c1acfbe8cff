/*
 * Builds the JSON for sales, payments and cash registers, sends it through api(), and turns what
 * comes back into records. Reads and register calls go straight to the server and let its errors
 * reach the caller. createSell and addTransactionPayment settle an idempotency key first, then
 * post; if the server is offline or its answer is not a JSON object or list, the same body goes to
 * the outbox and the result is marked `_offline`. updateSell has no queue and throws instead. Sale
 * writes that get a usable answer end in parseSellResult, which separates refused, confirmed and
 * unconfirmed sales.
 */
#include "lib/erp/sales.h"

#include "lib/api.h"
#include "lib/connectivity.h"
#include "lib/logger.h"
#include "lib/outbox.h"
#include "lib/query/query_client.h"
#include "lib/runtime.h"
#include "lib/schemas.h"
#include "lib/secure_store.h"

#include <QUuid>
#include <cmath>

namespace vdr {

namespace {

// The json::value copies the characters while the temporary std::string is still alive, so the
// view into it never dangles.
json::value text(const QString& s) {
    return json::value(json::string_view(s.toStdString()));
}

json::value nullableId(const std::optional<qint64>& v) {
    return v ? json::value(*v) : json::value(nullptr);
}

// A missing `data`, or one that is not a list, gives an empty vector, so callers cannot tell it
// from a list with no sales.
std::vector<Sell> sellsIn(const json::value& answer) {
    std::vector<Sell> out;
    const json::value* data = dataOf(answer);
    if (data && data->is_array())
        for (const json::value& row : data->get_array())
            out.emplace_back(row);
    return out;
}

// The first record of a sale answer: the first element of a list, else `data`, else the answer.
const json::value* firstRecord(const json::value& answer) {
    // The result points into `answer`, which must outlive it. An empty top-level list gives null.
    if (answer.is_array())
        return answer.get_array().empty() ? nullptr : &answer.get_array()[0];
    // `data` is returned as it is: for {"data":[{"id":7}]} the result is the list, not its
    // element, so findSellId and parseSellResult step into it themselves.
    if (const json::value* data = dataOf(answer))
        return data;
    return &answer;
}

// The refusal message of a record, when it carries `error.message` as non-empty text.
std::optional<std::string> refusalOf(const json::value* record) {
    if (!record)
        return std::nullopt;
    const json::value* error = member(*record, "error");
    if (!error)
        return std::nullopt;
    const json::value* message = member(*error, "message");
    // An empty message does not count as a refusal; parseSellResult then goes on to look for an
    // id.
    if (message && message->is_string() && !message->get_string().empty())
        return std::string(message->get_string());
    return std::nullopt;
}

// An absent key, null and "" all count as no key, so the caller replaces them with a fresh one;
// any other value is kept.
bool hasKey(const json::object& o) {
    const json::value* key = o.if_contains("idempotency_key");
    return key && !key->is_null() && !(key->is_string() && key->get_string().empty());
}

// Whole ids become integers so that 41.0 is stored as 41, while 41.5 stays a double. The limit
// lies just under 2^53 (9007199254740992), where doubles still hold each integer exactly.
// findSellId has already ruled out non-finite and non-positive values.
json::value sellIdValue(double id) {
    if (std::floor(id) == id && id < 9.0e15)
        return json::value(std::int64_t(id));
    return json::value(id);
}

std::string pathId(qint64 id) {
    return std::to_string(id);
}

// 1 or "1", as the server marks its flags.
bool isOne(const json::value* v) {
    // Only the number 1 and the exact text "1" pass; null, JSON true and "1.0" do not.
    return v &&
           ((v->is_number() && v->to_number<double>() == 1) || (v->is_string() && v->get_string() == "1"));
}

QCoro::Task<std::optional<std::string>> currentTenant() {
    const auto tenant = co_await secureStore().read(settings::tenant);
    if (!tenant)
        co_return std::nullopt;
    co_return tenant->toStdString();
}

// The transaction id travels in the meta because the payment body does not contain it: online it
// is part of the request path. Unlike queueSell, the answer has no id for the queued item.
QCoro::Task<json::value> queuePayment(qint64 transactionId, json::object body) {
    json::object meta;
    meta["transactionId"] = transactionId;
    const auto tenant = co_await currentTenant();
    co_await outbox().enqueue(kOutboxKindPayment, std::move(body), std::move(meta), tenant);
    co_return json::value{{"_offline", true}};
}

// A success status whose body is not the ERP's (a proxy's maintenance page, an empty body) says
// nothing about whether the write happened; the write is queued with its key instead.
void logForeignAnswer(const char* scope, const json::value& answer) {
    // A plain string is logged without JSON quoting; other values are serialized first.
    std::string sample = answer.is_string() ? std::string(answer.get_string()) : toJsonText(answer);
    if (sample.size() > 200) {
        // The loop reads sample[200], which exists because the size is above 200. If a two-byte
        // character occupies bytes 199 and 200, byte 200 is a continuation byte, so `end` drops to
        // 199 and the whole character is cut.
        std::size_t end = 200;
        while (end > 0 && (static_cast<unsigned char>(sample[end]) & 0xC0) == 0x80)
            --end; // not inside a UTF-8 sequence
        sample.resize(end);
    }
    logger().warn(QString::fromLatin1(scope),
                  QStringLiteral("Respuesta del servidor no reconocida; la operación queda en cola"),
                  json::value{{"answer", sample}});
}

} // namespace

// --- request bodies ------------------------------------------------------------------------

json::object SellQuery::toParams() const {
    // Unset filters are written as null rather than skipped; the key order here is the order the
    // query string gets.
    json::object p;
    p["location_id"] = nullableId(location_id);
    p["contact_id"] = nullableId(contact_id);
    p["payment_status"] = payment_status ? text(*payment_status) : json::value(nullptr);
    p["start_date"] = start_date ? text(*start_date) : json::value(nullptr);
    p["end_date"] = end_date ? text(*end_date) : json::value(nullptr);
    p["per_page"] = per_page ? json::value(*per_page) : json::value(nullptr);
    p["page"] = page ? json::value(*page) : json::value(nullptr);
    p["order_by_date"] = order_by_date ? text(*order_by_date) : json::value(nullptr);
    return p; // qs drops the null members
}

json::object SellProductLine::toJson() const {
    return {{"product_id", product_id},
            {"variation_id", variation_id},
            {"quantity", quantity},
            {"unit_price", unit_price}};
}

json::object SellPaymentLine::toJson() const {
    json::object o{{"amount", amount}, {"method", method}};
    // Three states: outer optional empty leaves the key out, inner empty sends null, and a value
    // such as 7 sends 7.
    if (account_id)
        o["account_id"] = nullableId(*account_id);
    return o;
}

// updateSell passes false here, because a sale being finished must not carry a location.
json::object SellInput::toJson(bool withLocation) const {
    json::object o;
    if (withLocation)
        o["location_id"] = location_id;
    o["contact_id"] = contact_id;
    o["transaction_date"] = text(transaction_date);
    o["status"] = text(status);
    if (is_suspend)
        o["is_suspend"] = *is_suspend;
    if (discount_amount)
        o["discount_amount"] = *discount_amount;
    if (discount_type)
        o["discount_type"] = text(*discount_type);
    if (change_return)
        o["change_return"] = *change_return;
    if (sale_note)
        o["sale_note"] = text(*sale_note);
    // As with account_id, a present but empty inner value sends null, which differs from not
    // mentioning the field.
    if (commission_agent)
        o["commission_agent"] = nullableId(*commission_agent);
    if (selling_price_group_id)
        o["selling_price_group_id"] = nullableId(*selling_price_group_id);
    if (idempotency_key)
        o["idempotency_key"] = *idempotency_key;
    // `products` is written even when there are no lines, as []. `payments` is left out when unset
    // but sent as [] when set and empty.
    json::array lines;
    for (const SellProductLine& line : products)
        lines.push_back(line.toJson());
    o["products"] = std::move(lines);
    if (payments) {
        json::array list;
        for (const SellPaymentLine& p : *payments)
            list.push_back(p.toJson());
        o["payments"] = std::move(list);
    }
    return o;
}

json::object OpenRegisterInput::toJson() const {
    return {{"status", "open"}, {"location_id", location_id}, {"initial_amount", initial_amount}};
}

json::object PaymentInput::toJson() const {
    json::object o{{"amount", amount}, {"method", method}};
    if (account_id)
        o["account_id"] = nullableId(*account_id);
    if (idempotency_key)
        o["idempotency_key"] = *idempotency_key;
    return o;
}

double PaymentInfo::balanceDue() const {
    return subMoney(Num(get("final_total")), Num(get("total_paid")));
}

// --- local functions -----------------------------------------------------------------------

bool isRealSale(const json::value& sale) {
    if (isOne(member(sale, "is_quotation")))
        return false;
    // The comparison ignores case, so "Proforma" is excluded too. A sale with neither mark counts
    // as real.
    if (const auto sub = textMember(sale, "sub_status")) {
        const QString lower = sub->toLower();
        if (lower == QLatin1String("quotation") || lower == QLatin1String("proforma"))
            return false;
    }
    return true;
}

bool isRealSale(const Sell& sale) {
    // Wraps the raw record so both overloads apply one rule.
    return isRealSale(json::value(sale.raw()));
}

std::optional<double> findSellId(const json::value& answer) {
    const json::value* record = firstRecord(answer);
    // firstRecord may have returned a `data` list; its first element is then the record, and an
    // empty list means no id.
    if (record && record->is_array())
        record = record->get_array().empty() ? nullptr : &record->get_array()[0];
    if (!record || !record->is_object())
        return std::nullopt;
    const json::object& o = record->get_object();
    // The first of these that is there and not null.
    auto present = [](const json::value* v) {
        return v && !v->is_null() ? v : nullptr;
    };
    // The nearest id wins, and a later place is tried only when the earlier one is absent or null.
    // {"id":null,"transaction":{"id":7}} gives 7, but {"id":0,"transaction":{"id":7}} gives
    // nothing, because 0 is chosen and then rejected below.
    const json::value* candidate = present(o.if_contains("id"));
    if (!candidate)
        if (const json::value* t = o.if_contains("transaction"))
            candidate = present(member(*t, "id"));
    if (!candidate)
        if (const json::value* d = o.if_contains("data"))
            candidate = present(member(*d, "id"));
    if (!candidate)
        return std::nullopt;
    const auto n = numericId(candidate);
    // Zero and negative ids are not server ids; queueSell uses negative ones for queued sales.
    if (!n || !std::isfinite(*n) || *n <= 0)
        return std::nullopt;
    return n;
}

Sell parseSellResult(const json::value& answer) {
    const json::value* record = firstRecord(answer);
    // Refusals are checked before any id, so a refused record that also carries an id is never
    // taken as a saved sale. The exception keeps the record for the caller.
    if (auto refusal = refusalOf(record))
        throw ApiError(400, std::move(*refusal), *record);
    // A refusal can also come as a list inside `data`: its first element carries the error.
    if (record && record->is_array() && !record->get_array().empty()) {
        const json::value& inner = record->get_array()[0];
        if (auto refusal = refusalOf(&inner))
            throw ApiError(400, std::move(*refusal), inner);
    }

    if (const auto id = findSellId(answer)) {
        // Unwraps the list the same way findSellId does, so the copied members belong to the
        // record the id came from.
        const json::value* source = record;
        if (source && source->is_array())
            source = source->get_array().empty() ? nullptr : &source->get_array()[0];
        json::object confirmed = source && source->is_object() ? source->get_object() : json::object{};
        // Puts the id at the top level in one form: {"transaction":{"id":"7"}} gains `id` 7 and
        // keeps its other members.
        confirmed["id"] = sellIdValue(*id);
        return Sell(std::move(confirmed));
    }
    // Not an exception, since the server did not refuse: the sale may exist, and the mark lets
    // callers tell this apart from both a confirmed sale and a refusal.
    logger().warn(QStringLiteral("sell.parse"),
                  QStringLiteral("Venta 2xx sin id reconocible en la respuesta"), answer);
    return Sell(json::object{{"_unconfirmed", true}});
}

std::string newIdempotencyKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

QCoro::Task<std::optional<qint64>> openRegisterId() {
    const json::value stored = co_await secureStore().get(STORE_KEYS.posOpenRegister);
    const auto id = numericId(member(stored, "id"));
    // After these checks the cast to qint64 is exact. NaN also fails, because it is unequal to its
    // own floor, and infinity fails the upper limit.
    if (!id || *id <= 0 || *id != std::floor(*id) || *id > 9.0e15)
        co_return std::nullopt;
    co_return qint64(*id);
}

bool isErpWriteAnswer(const json::value& answer) {
    // Checks the shape only. An `error` object passes and is left to parseSellResult, and an empty
    // {} passes too, so it ends as `_unconfirmed` instead of being queued.
    return answer.is_object() || answer.is_array();
}

QCoro::Task<Sell> queueSell(json::object body) {
    // Read outside the try below: if the tenant cannot be read, the exception reaches the caller
    // and nothing is queued.
    const auto tenant = co_await currentTenant();
    std::optional<qint64> registerId;
    try {
        registerId = co_await openRegisterId();
    } catch (const std::exception&) {
        // Without it the sale is still kept; only its register link is lost.
    }
    const qint64 itemId =
        co_await outbox().enqueue(kOutboxKindSell, std::move(body), json::object{}, tenant, registerId);
    // Item 12 gives id -12, which cannot clash with a server id because those are above 0.
    co_return Sell(json::object{{"id", -itemId}, {"_offline", true}});
}

// --- operations ----------------------------------------------------------------------------

QCoro::Task<std::vector<Sell>> listSells(SellQuery query) {
    const json::value answer = co_await api().get("connector/api/sell" + qs(query.toParams()));
    std::vector<Sell> sales = sellsIn(answer);
    // Filtering happens after the server has paged, so a page asked for with 20 sales can hold
    // fewer without being the last one.
    std::erase_if(sales, [](const Sell& s) { return !isRealSale(s); });
    co_return sales;
}

QCoro::Task<Sell> getSellById(qint64 id) {
    const json::value answer = co_await api().get("connector/api/sell/" + pathId(id));
    const json::value* data = dataOf(answer);
    // Without `data` the result is an empty Sell, not an exception.
    co_return data ? Sell(*data) : Sell();
}

QCoro::Task<std::vector<Sell>> listHeldSales(qint64 locationId) {
    json::object params;
    params["status"] = "draft";
    params["location_id"] = locationId;
    params["per_page"] = 100;
    params["order_by_date"] = "desc";
    const json::value answer = co_await api().get("connector/api/sell" + qs(params));
    std::vector<Sell> sales = sellsIn(answer);
    // Drafts that were not suspended share the same status, so they are removed here. The limit of
    // 100 applies before this step, so fewer held sales may come back.
    std::erase_if(sales, [](const Sell& s) { return !isOne(s.get("is_suspend")); });
    co_return sales;
}

QCoro::Task<Sell> createSell(SellInput sale) {
    // Not a coroutine: the JSON is built at once and moves into the other overload's frame, so the
    // task does not depend on `sale`.
    return createSell(sale.toJson());
}

QCoro::Task<Sell> createSell(json::object sale) {
    // The key is set before the body is built, so the post and any queued copy carry the same one
    // and a sale whose answer was lost can be recognised when sent again.
    if (!hasKey(sale))
        sale["idempotency_key"] = newIdempotencyKey();
    json::object body;
    body["sells"] = json::array{std::move(sale)};
    // No request is tried when the server is already known to be offline.
    if (isServerOffline())
        co_return co_await queueSell(std::move(body));
    json::value answer;
    // A flag is needed because C++ forbids co_await inside a catch handler, so queueing has to
    // wait until after it.
    bool unreachable = false;
    try {
        // Posts a copy, since `body` is still needed if the sale must be queued. Only OfflineError
        // is caught; an ApiError passes to the caller.
        answer = co_await api().post("connector/api/sell", json::value(body));
    } catch (const OfflineError&) {
        unreachable = true;
    }
    if (!unreachable && !isErpWriteAnswer(answer)) {
        logForeignAnswer("sell.parse", answer);
        unreachable = true;
    }
    if (unreachable)
        co_return co_await queueSell(std::move(body)); // same body, same key
    co_return parseSellResult(answer);
}

QCoro::Task<Sell> updateSell(qint64 id, SellInput sale) {
    return updateSell(id, sale.toJson(false));
}

QCoro::Task<Sell> updateSell(qint64 id, json::object sale) {
    // Applies to bodies built by callers as well, which may still hold a location. No key is added
    // here; one is sent only if the caller supplied it.
    sale.erase("location_id");
    const json::value answer =
        co_await api().put("connector/api/sell/" + pathId(id), json::value(std::move(sale)));
    // A page that is not the ERP's (a proxy's maintenance page) confirms nothing: the sale was not
    // finished, and taking it as finished would tell the cashier it was charged. Like a lost
    // answer, the caller reads the sale to know.
    if (!isErpWriteAnswer(answer)) {
        logger().warn(QStringLiteral("sell.parse"),
                      QStringLiteral("Respuesta del servidor no reconocida al cobrar la venta #%1").arg(id));
        // Same exception type as a lost connection in put(), so callers handle both cases in one
        // place.
        throw OfflineError();
    }
    co_return parseSellResult(answer);
}

QCoro::Task<json::value> attachSaleToRegister(qint64 saleId, std::optional<ApiSession> session) {
    RequestOptions options;
    options.method = "POST";
    // Sends an empty JSON object; the sale is named by the path alone.
    options.body = json::value(json::object{});
    options.session = std::move(session);
    co_return co_await api().fetch("api/pos/sell/" + pathId(saleId) + "/attach-register", std::move(options));
}

QCoro::Task<PaymentInfo> getTransactionPayment(qint64 id) {
    const json::value answer = co_await api().get("connector/api/transaction/" + pathId(id) + "/payment");
    const json::value* data = dataOf(answer);
    // A missing `data` is checked as null, so it goes through the same schema check as a malformed
    // record.
    const json::value checked =
        parseOrThrow(paymentInfoSchema(), data ? *data : json::value(nullptr), "payment-info");
    co_return PaymentInfo(checked);
}

QCoro::Task<json::value> addTransactionPayment(qint64 id, PaymentInput payment) {
    return addTransactionPayment(id, payment.toJson());
}

QCoro::Task<json::value> addTransactionPayment(qint64 id, json::object payment) {
    // Set before the offline check so that the posted and the queued payment share one key.
    if (!hasKey(payment))
        payment["idempotency_key"] = newIdempotencyKey();
    if (isServerOffline())
        co_return co_await queuePayment(id, std::move(payment));
    json::value answer;
    bool unreachable = false;
    try {
        // The payment is copied because queuePayment may still need it below.
        answer =
            co_await api().post("connector/api/transaction/" + pathId(id) + "/payment", json::value(payment));
    } catch (const OfflineError&) {
        unreachable = true;
    }
    if (!unreachable && !isErpWriteAnswer(answer)) {
        logForeignAnswer("payment", answer);
        unreachable = true;
    }
    if (unreachable)
        co_return co_await queuePayment(id, std::move(payment));
    // Reached only after an answer from the server; queued payments have returned already and mark
    // nothing here. The check allows calls made while no Runtime exists.
    if (Runtime::exists())
        markPaymentChanges(Runtime::current().get<QueryClient>());
    co_return answer;
}

QCoro::Task<json::value> getPaymentMethods() {
    co_return co_await api().get("connector/api/payment-methods");
}

QCoro::Task<json::value> openCashRegister(OpenRegisterInput input) {
    // No outbox fallback for opening or closing a register: connection errors reach the caller.
    co_return co_await api().post("connector/api/cash-register", json::value(input.toJson()));
}

QCoro::Task<json::value> closeCashRegister(qint64 id, double closingAmount) {
    json::object body;
    body["closing_amount"] = closingAmount;
    co_return co_await api().post("api/pos/cash-register/" + pathId(id) + "/close",
                                  json::value(std::move(body)));
}

QCoro::Task<std::optional<ProfitLoss>> getProfitLoss(QString startDate, QString endDate,
                                                     std::optional<qint64> locationId) {
    json::object params;
    params["start_date"] = text(startDate);
    params["end_date"] = text(endDate);
    // Without a location this is null, which qs leaves out of the query.
    params["location_id"] = nullableId(locationId);
    const json::value answer = co_await api().get("connector/api/profit-loss-report" + qs(params));
    const json::value* data = dataOf(answer);
    // No record is not a zero result: callers show "no figure" rather than a profit of 0.
    co_return data && data->is_object() ? std::optional<ProfitLoss>(ProfitLoss(*data)) : std::nullopt;
}

} // namespace vdr
