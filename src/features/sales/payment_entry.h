#pragma once

// The payment entry dialog's decisions, free of widgets: the balance still owed (or that it is not
// known), the methods offered, what "Todo" fills in, when "Registrar pago" may be pressed, the body
// sent and how the answer and its failures read.

#include "lib/erp/sales.h"
#include "lib/money.h"
#include "lib/query/query_client.h"

#include <QString>
#include <exception>
#include <optional>
#include <vector>

namespace vdr {

inline constexpr char kTxPaymentScope[] = "tx-payment";
inline constexpr char kPaymentMethodsScope[] = "payment-methods";

QueryKey txPaymentKey(qint64 transactionId);
QueryKey paymentMethodsKey();

struct PaymentMethodChoice {
    QString key;
    QString label;
};

// The business's methods in the server's order; "Efectivo" and "Tarjeta" when they have not
// loaded, failed or came back empty.
std::vector<PaymentMethodChoice> paymentMethodOptions(const boost::json::value* answer);
const std::vector<PaymentMethodChoice>& fallbackPaymentMethods();

// What is still owed, from a checked payment-info record: final_total − total_paid, never below
// zero. Nothing while it is loading or when it failed: an unknown balance is not a zero balance.
std::optional<Money> balanceOwed(const boost::json::value* paymentInfo);
// The balance as the box shows it, or "Saldo desconocido".
QString balanceText(const std::optional<Money>& balance, const QString& symbol);
// "150.5": what "Todo" puts in the amount field.
QString payAllText(Money balance);

// The amount to send when the field may be registered: a strictly read amount above zero.
std::optional<Money> registrableAmount(const QString& typed);

// The body of one submission; its key is reused by every retry of the same submission.
PaymentInput paymentBody(Money amount, const QString& method, const std::string& idempotencyKey);

// Refusals sent with a success status (an `error.message` in the first record, or `success`
// false with a message) become an ApiError 400; anything else is taken as recorded.
void checkPaymentAnswer(const boost::json::value& answer);
bool isQueuedAnswer(const boost::json::value& answer);

// The server's message for a refusal, "No se pudo registrar el pago." for anything else.
QString paymentFailureText(std::exception_ptr error);

} // namespace vdr
