/*
 * Turns the JSON answer of a write into the id of the written record, or throws. The body's error
 * message is looked at before the id, so an answer carrying both is refused.
 */
#include "features/expenses/write_answer.h"

#include "lib/errors.h"
#include "lib/json_util.h"

#include <climits>
#include <optional>
#include <stdexcept>

namespace vdr {

namespace {

// Null for an empty array, or when the first element or the answer itself is no object.
const json::object* firstRecord(const json::value& answer) {
    if (const json::array* list = answer.if_array())
        return list->empty() ? nullptr : list->front().if_object();
    return answer.if_object();
}

std::optional<std::int64_t> idOf(const json::object& record) {
    const json::value* id = record.if_contains("id");
    if (!id)
        return std::nullopt;
    if (id->is_int64() && id->get_int64() > 0)
        return id->get_int64();
    // The upper bound keeps the cast from turning negative.
    if (id->is_uint64() && id->get_uint64() > 0 && id->get_uint64() < uint64_t(INT64_MAX))
        return std::int64_t(id->get_uint64());
    // Text is accepted if it is wholly a positive number: "42" gives 42, while "0", "-3" and "4a"
    // give none.
    if (id->is_string()) {
        bool ok = false;
        const qint64 n = toQString(id->get_string()).toLongLong(&ok);
        if (ok && n > 0)
            return n;
    }
    return std::nullopt;
}

} // namespace

std::int64_t checkWriteAnswer(const json::value& answer) {
    const json::object* first = firstRecord(answer);
    if (!first)
        throw std::runtime_error("write answer without a record");
    if (const json::value* error = first->if_contains("error"); error && error->is_object()) {
        const json::value* message = error->get_object().if_contains("message");
        // An error without message text does not throw here; the answer must then still yield an
        // id.
        if (message && message->is_string() && !message->get_string().empty())
            throw ApiError(400, std::string(message->get_string()), answer);
    }
    const json::value* data = first->if_contains("data");
    // Without a `data` object or array the id is read from the first record itself. [{"data":
    // [{"id": "15"}]}] gives 15; an empty `data` array is refused.
    const json::object* record = first;
    if (data && data->is_object())
        record = &data->get_object();
    else if (data && data->is_array())
        record = data->get_array().empty() ? nullptr : data->get_array().front().if_object();
    if (!record)
        throw std::runtime_error("write answer without a record");
    if (auto id = idOf(*record))
        return *id;
    throw std::runtime_error("write answer without the record's id");
}

} // namespace vdr
