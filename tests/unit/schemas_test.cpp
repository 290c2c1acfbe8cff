/*
 * Runs parseOrThrow on literal JSON against the login and payment-info schemas. It compares what
 * the returned value keeps and, for refused texts, the exception message, which carries the scope
 * given by the caller. A refused login also has to leave an entry in the shared logger, read back
 * straight after the call.
 */
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/schemas.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace vdr;
namespace json = boost::json;

namespace {
// Returns nullopt when the text is accepted. Parsing happens inside the try as well, and Boost's
// system_error derives from runtime_error, so a syntax slip in a test text yields a different
// message.
std::optional<std::string> rejection(const Schema& schema, const char* text, const std::string& scope) {
    try {
        parseOrThrow(schema, json::parse(text), scope);
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}
} // namespace

TEST(ParseOrThrow, LoginAnswersKeepDeclaredMembersOnly) {
    const auto checked = parseOrThrow(
        loginSchema(),
        json::parse(R"({"token":"t","user":{"id":1,"extra":2},"locations":[{"id":1}],"debug":true})"),
        "login");
    // Undeclared members go at the top level only: debug is dropped, yet extra inside user stays.
    // The absent tenant comes back as null.
    EXPECT_EQ(checked,
              json::parse(R"({"token":"t","tenant":null,"user":{"id":1,"extra":2},"locations":[{"id":1}]})"));
}

TEST(ParseOrThrow, RejectsWrongShapesAndLogsWithoutTheToken) {
    const char* bad[] = {
        R"({"token":""})",
        R"({"user":{}})",
        R"({"token":"secret-xyz","user":null})",
        R"({"token":"t","tenant":5})",
        R"({"token":"t","locations":[1]})",
        R"([])",
    };
    for (const char* text : bad) {
        EXPECT_EQ(rejection(loginSchema(), text, "login"), "Respuesta inválida del servidor (login).")
            << text;
        const LogEntry entry = logger().entries().last();
        EXPECT_EQ(entry.scope, QStringLiteral("login"));
        EXPECT_EQ(entry.message, QStringLiteral("Respuesta del servidor con forma inesperada"));
        ASSERT_TRUE(entry.data.has_value());
        EXPECT_FALSE(entry.data->at("issues").as_array().empty());
        // Only the third text carries secret-xyz; its null user causes the refusal while the token
        // itself is valid.
        EXPECT_EQ(toJsonText(*entry.data).find("secret-xyz"), std::string::npos);
    }
}

TEST(ParseOrThrow, PaymentInfoAcceptsMoneyAsTextAndDropsUnknownMembers) {
    const auto checked = parseOrThrow(
        paymentInfoSchema(), json::parse(R"({"id":5,"final_total":"no es número","total_paid":"10.5","x":1,
                        "payment_lines":[{"amount":"3","method":"cash","note":"y"}]})"),
        "payment-info");
    EXPECT_EQ(checked, json::parse(R"({"id":5,"final_total":"no es número","total_paid":"10.5",
                                       "payment_lines":[{"amount":"3","method":"cash"}]})"));
    EXPECT_EQ(rejection(paymentInfoSchema(), R"({"id":5,"final_total":1})", "payment-info"),
              "Respuesta inválida del servidor (payment-info).");
    // The id must be a number, although the totals may be numbers or text.
    EXPECT_TRUE(
        rejection(paymentInfoSchema(), R"({"id":"5","final_total":1,"total_paid":0})", "payment-info"));
}
