/*
 * Pins how the answer to a write is judged and what the user is told when it fails.
 * checkWriteAnswer returns the id it finds, throws ApiError with the server's words for a refusal,
 * or throws UnconfirmedWrite when the body does not confirm the write. NeedsId decides whether a
 * missing id is such a failure. actionErrorText keeps the words of an ApiError and gives the
 * caller's fallback for the other failures tried here.
 */
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "lib/write_answer.h"

#include <gtest/gtest.h>

using namespace vdr;

namespace {

// The text must be valid JSON, because the parse result is dereferenced without a check.
json::value parsed(const char* text) {
    return *parseJson(text);
}

} // namespace

TEST(ActionErrorText, ServerWordsElseTheActionsOwnLine) {
    const QString fallback = QStringLiteral("No se pudo guardar el gasto.");
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(ApiError(422, "El monto es obligatorio.")),
         QStringLiteral("El monto es obligatorio.")},
        {std::make_exception_ptr(ApiError(401, "Unauthenticated.")), QStringLiteral("Unauthenticated.")},
        {std::make_exception_ptr(ApiError(400, "   ")), fallback}, // a refusal without words
        {std::make_exception_ptr(OfflineError()), fallback},
        {std::make_exception_ptr(UnconfirmedWrite("no id")), fallback},
        {std::make_exception_ptr(std::runtime_error("boom")), fallback},
        {std::exception_ptr(), fallback},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(actionErrorText(error, fallback), text);
}

TEST(CheckWriteAnswer, RefusalsInsideASuccessAnswerThrowTheServersMessage) {
    // The same refusal in four wrappings: bare, in an array, under data, and in an array under
    // data. NeedsId::No rules out the missing id as the reason for the throw.
    for (const char* body : {R"({"error":{"message":"Sin stock"}})", R"([{"error":{"message":"Sin stock"}}])",
                             R"({"data":{"error":{"message":"Sin stock"}}})",
                             R"({"data":[{"error":{"message":"Sin stock"}}]})"}) {
        try {
            checkWriteAnswer(parsed(body), NeedsId::No);
            ADD_FAILURE() << "accepted " << body;
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), 400) << body;
            EXPECT_EQ(e.message(), "Sin stock") << body;
        }
    }
}

TEST(CheckWriteAnswer, IdWhereItIsNeeded) {
    struct Case {
        const char* body;
        std::optional<qint64> id;
    };
    // An id may be a number or a numeric string, so "42" gives 42, while 0 and null count as no
    // id. Each body runs in both modes: without an id, No returns an empty id and Yes throws.
    const std::vector<Case> cases{
        {R"({"id":41,"amount":"5.00"})", 41},
        {R"({"data":{"id":"42"}})", 42},
        {R"([{"id":43}])", 43},
        {R"({"transaction":{"id":44}})", 44},
        {R"({"id":0})", std::nullopt},
        {R"({"id":null,"ok":true})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkWriteAnswer(parsed(c.body), NeedsId::No).id, c.id) << c.body;
        if (c.id)
            EXPECT_EQ(checkWriteAnswer(parsed(c.body), NeedsId::Yes).id, c.id) << c.body;
        else
            EXPECT_THROW(checkWriteAnswer(parsed(c.body), NeedsId::Yes), UnconfirmedWrite) << c.body;
    }
}

TEST(CheckWriteAnswer, APageInsteadOfJsonNeverConfirmsAWrite) {
    // The page is passed as a JSON string value, since its text could not go through parsed().
    EXPECT_THROW(checkWriteAnswer(json::value("<html>Mantenimiento</html>"), NeedsId::No), UnconfirmedWrite);
    // An empty answer is how a delete says it is done.
    EXPECT_FALSE(checkWriteAnswer(json::value(nullptr), NeedsId::No).id);
    EXPECT_THROW(checkWriteAnswer(json::value(nullptr), NeedsId::Yes), UnconfirmedWrite);
}
