/*
 * Holds the rules of payment entry as plain functions over JSON, text and money, with no state
 * beyond a constant fallback list. Before sending, they work out the balance and the methods,
 * validate the typed amount and build the body. Afterwards, checkPaymentAnswer() turns a refusal
 * inside a successful response into an exception, and paymentFailureText() turns an exception into
 * the line to show.
 */
#include "features/sales/payment_entry.h"

#include "lib/errors.h"
#include "lib/json_util.h"

namespace vdr {

namespace json = boost::json;

QueryKey txPaymentKey(qint64 transactionId) {
    return QueryKey{kTxPaymentScope, transactionId};
}

QueryKey paymentMethodsKey() {
    return QueryKey{kPaymentMethodsScope};
}

const std::vector<PaymentMethodChoice>& fallbackPaymentMethods() {
    static const std::vector<PaymentMethodChoice> methods{
        {QStringLiteral("cash"), QStringLiteral("Efectivo")},
        {QStringLiteral("card"), QStringLiteral("Tarjeta")}};
    return methods;
}

// Expects an object mapping keys to labels. Entries with an empty key or a label that is not a
// string are skipped, and the fallback is used only if nothing remains.
std::vector<PaymentMethodChoice> paymentMethodOptions(const json::value* answer) {
    std::vector<PaymentMethodChoice> out;
    if (answer && answer->is_object())
        for (const json::key_value_pair& kv : answer->get_object())
            if (kv.value().is_string() && !kv.key().empty())
                out.push_back(
                    PaymentMethodChoice{QString::fromUtf8(kv.key().data(), qsizetype(kv.key().size())),
                                        toQString(kv.value().get_string())});
    if (out.empty())
        return fallbackPaymentMethods();
    return out;
}

std::optional<Money> balanceOwed(const json::value* paymentInfo) {
    if (!paymentInfo || !paymentInfo->is_object())
        return std::nullopt;
    const Record info(*paymentInfo);
    try {
        const Money due = info.money("final_total") - info.money("total_paid");
        // An overpaid transaction owes nothing: a total of 100.00 with 120.00 paid gives zero, not
        // -20.00.
        return due.isNegative() ? Money() : due;
    } catch (const AmountOutOfRange&) {
        // An amount that does not fit is reported as unknown rather than as a wrong figure.
        return std::nullopt;
    }
}

QString balanceText(const std::optional<Money>& balance, const QString& symbol) {
    return balance ? fmtMoney(*balance, symbol) : QStringLiteral("Saldo desconocido");
}

QString payAllText(Money balance) {
    const json::value wire = balance.toWire();
    if (wire.is_int64())
        return QString::number(wire.get_int64());
    // Whole cents as a plain decimal with no trailing zero: 150.5, 10.05.
    QString text = QString::fromStdString(fixed2(balance));
    // The text from fixed2() has a decimal point, so trimming zeros stops there at the latest and
    // cannot eat into the whole part: 200.00 would become 200. and then 200.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Refuses text that does not parse as well as zero and negative amounts.
std::optional<Money> registrableAmount(const QString& typed) {
    const auto amount = parseAmount(typed);
    if (!amount || amount->cents() <= 0)
        return std::nullopt;
    return amount;
}

PaymentInput paymentBody(Money amount, const QString& method, const std::string& idempotencyKey) {
    PaymentInput body;
    body.amount = amount.toMajor();
    body.method = method.toStdString();
    body.idempotency_key = idempotencyKey;
    return body;
}

namespace {

// Finds the record to inspect in an array, in an object wrapping its result in data, or in a bare
// value. It is null for an empty list, and otherwise points into the answer, which must outlive
// it.
const json::value* firstOf(const json::value& answer) {
    if (answer.is_array())
        return answer.get_array().empty() ? nullptr : &answer.get_array()[0];
    if (answer.is_object())
        if (const json::value* data = answer.get_object().if_contains("data"))
            return data->is_array() ? (data->get_array().empty() ? nullptr : &data->get_array()[0]) : data;
    return &answer;
}

std::optional<std::string> messageOf(const json::value* v) {
    if (v && v->is_string() && !v->get_string().empty())
        return std::string(v->get_string());
    return std::nullopt;
}

// Looks at the first record, then at the whole answer, so a refusal placed beside data is found
// too. For example, data [] with success false and msg "Caja cerrada" gives "Caja cerrada".
std::optional<std::string> refusal(const json::value& answer) {
    const json::value* first = firstOf(answer);
    for (const json::value* record : {first, &answer}) {
        if (!record || !record->is_object())
            continue;
        const json::object& o = record->get_object();
        // The error may be a string or an object with a message. Without readable text it does not
        // decide the matter, and success is still examined.
        if (const json::value* error = o.if_contains("error")) {
            if (const auto m = messageOf(error))
                return m;
            if (error->is_object())
                if (const auto m = messageOf(error->get_object().if_contains("message")))
                    return m;
        }
        // Only a boolean false counts. The text comes from msg, then message, then a general line.
        if (const json::value* success = o.if_contains("success");
            success && success->is_bool() && !success->get_bool())
            return messageOf(o.if_contains("msg"))
                .value_or(messageOf(o.if_contains("message")).value_or("No se pudo registrar el pago."));
    }
    return std::nullopt;
}

} // namespace

void checkPaymentAnswer(const json::value& answer) {
    if (const auto message = refusal(answer))
        throw ApiError(400, *message, answer);
}

// A missing _offline, or one that is not a boolean, counts as not queued.
bool isQueuedAnswer(const json::value& answer) {
    if (!answer.is_object())
        return false;
    const json::value* offline = answer.get_object().if_contains("_offline");
    return offline && offline->is_bool() && offline->get_bool();
}

QString paymentFailureText(std::exception_ptr error) {
    try {
        // Rethrowing is how the stored exception's type is found. A null pointer must not be
        // rethrown, so it goes straight to the general text.
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError& e) {
        if (!e.message().empty())
            return QString::fromStdString(e.message());
    } catch (...) {
    }
    return QStringLiteral("No se pudo registrar el pago.");
}

} // namespace vdr
