#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

namespace json = boost::json;

// An answer other than 200 that a handler wants to give, with its body. Thrown, so that the
// surrounding transaction is rolled back.
struct HttpError : std::runtime_error {
    int status;
    json::value body;
    HttpError(int status, json::value body)
        : std::runtime_error("http " + std::to_string(status)), status(status), body(std::move(body)) {}
};

HttpError messageError(int status, std::string message); // {"message": …}
HttpError notFound(std::string message);

// The validation answer: 422 with only an `errors` object, one list of messages per field, so a
// client shows the field's own message rather than a generic headline.
class Validation {
public:
    void add(const std::string& field, const std::string& message);
    bool empty() const { return m_errors.empty(); }
    void throwIfAny() const;
    [[noreturn]] void fail(const std::string& field, const std::string& message);

private:
    json::object m_errors;
};

// A write that the server refuses with a success status and `error.message` in the first record
// of a list; nothing is recorded.
struct Refusal : std::runtime_error {
    explicit Refusal(const std::string& message) : std::runtime_error(message) {}
};

// JSON text as the platform writes it: plain decimals (12, 1.5), not Boost's 1.2E1 form.
std::string dump(const json::value& v);

// --- money and quantities ------------------------------------------------------------------------
// Money is kept in whole cents. The wire shows it as decimal text with four places, the way the
// ERP platform does ("125.5000").
std::string money4(int64_t cents);
std::string qty4(double qty);
int64_t toCents(double amount);
double roundQty(double q);
// A quantity as short text for messages ("2.5", "3").
std::string shortQty(double q);

// Reads a number or a numeric text; nothing else (and nothing beyond ±10^12).
std::optional<double> numberOf(const json::value* v);
std::optional<double> numberOfUnbounded(const json::value* v);
std::optional<int64_t> intOf(const json::value* v);
const json::value* member(const json::value& obj, std::string_view key);
std::optional<std::string> textOf(const json::value* v);

// --- dates (the machine's local calendar) ---------------------------------------------------------
struct LocalDate {
    int y = 1970, m = 1, d = 1;
    std::string iso() const;
    LocalDate addDays(int n) const;
    int weekday() const; // 0 = Sunday
    bool operator<(const LocalDate& o) const { return iso() < o.iso(); }
};
LocalDate today();
std::string nowTimestamp(); // YYYY-MM-DD HH:MM:SS
std::optional<LocalDate> parseIsoDate(std::string_view s);
bool isTimestamp(std::string_view s); // YYYY-MM-DD HH:MM:SS or YYYY-MM-DD HH:MM
LocalDate dateOf(std::string_view timestamp);

// --- text ----------------------------------------------------------------------------------------
std::string digitsOf(std::string_view s);
std::string lower(std::string_view s);
std::string trim(std::string_view s);
std::string percentDecode(std::string_view s);

} // namespace sim
