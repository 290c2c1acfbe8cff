/*
 * Supplies the helpers that request handling and the store share: error answers, JSON output,
 * lenient reading of JSON input, money and quantity formatting, local dates and small text
 * functions. Input usually flows from a member lookup, which may give null, into a reader that
 * turns null or unsuitable values into an empty optional. Amounts become whole cents for
 * arithmetic and four-place text for output. Date functions go through the C library's local
 * calendar, and parsing a date relies on the same normalisation as adding days.
 */
#include "util.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace sim {

HttpError messageError(int status, std::string message) {
    json::object o;
    o["message"] = message;
    return HttpError(status, std::move(o));
}

HttpError notFound(std::string message) {
    return messageError(404, std::move(message));
}

// The first message for a field creates its list and later ones are appended, so several problems
// with one field are reported together in the order found.
void Validation::add(const std::string& field, const std::string& message) {
    auto it = m_errors.find(field);
    if (it == m_errors.end())
        m_errors[field] = json::array{json::string(message)};
    else
        it->value().as_array().emplace_back(json::string(message));
}

// Does nothing when no error was added, so a handler can collect all its checks first and call
// this once before writing.
void Validation::throwIfAny() const {
    if (m_errors.empty())
        return;
    json::object body;
    body["errors"] = m_errors;
    throw HttpError(422, std::move(body));
}

void Validation::fail(const std::string& field, const std::string& message) {
    add(field, message);
    throwIfAny();
    // The error just added makes the call above throw; this line only assures the compiler that
    // the function does not return.
    throw std::logic_error("unreachable");
}

// Copies unescaped stretches in one piece and breaks them only at a quote, a backslash or a
// control byte. Bytes from 0x80 up pass through unchanged, which keeps UTF-8 text intact.
static void escapeTo(std::string& out, json::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0; // start of the stretch that needs no escaping
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

static void dumpTo(std::string& out, const json::value& v) {
    switch (v.kind()) {
    case json::kind::null:
        out += "null";
        break;
    case json::kind::bool_:
        out += v.get_bool() ? "true" : "false";
        break;
    case json::kind::int64:
        out += std::to_string(v.get_int64());
        break;
    case json::kind::uint64:
        out += std::to_string(v.get_uint64());
        break;
    case json::kind::double_: {
        const double d = v.get_double();
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(d)) {
            out += "null";
            break;
        }
        char buf[40];
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3, and 12.0
        // as 12.
        std::snprintf(buf, sizeof buf, "%.15g", d);
        out += buf;
        break;
    }
    case json::kind::string:
        escapeTo(out, v.get_string());
        break;
    case json::kind::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v.get_array()) {
            if (!first)
                out.push_back(',');
            first = false;
            dumpTo(out, e);
        }
        out.push_back(']');
        break;
    }
    case json::kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& m : v.get_object()) {
            if (!first)
                out.push_back(',');
            first = false;
            escapeTo(out, m.key());
            out.push_back(':');
            dumpTo(out, m.value());
        }
        out.push_back('}');
        break;
    }
    }
}

std::string dump(const json::value& v) {
    std::string out;
    out.reserve(4096);
    dumpTo(out, v);
    return out;
}

std::string money4(int64_t cents) {
    char buf[48];
    const bool neg = cents < 0;
    const uint64_t a = neg ? uint64_t(-cents) : uint64_t(cents);
    // The sign is written separately because integer division would lose it for amounts under one
    // unit: -5 cents gives 0 and 05, hence "-0.0500". The last two zeros are fixed, as cents have
    // no finer part.
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu00", neg ? "-" : "", (unsigned long long)(a / 100),
                  (unsigned long long)(a % 100));
    return buf;
}

std::string qty4(double qty) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.4f", roundQty(qty));
    // A tiny negative such as -0.00001 rounds to negative zero, which must not show a minus sign.
    if (std::string_view(buf) == "-0.0000")
        return "0.0000";
    return buf;
}

int64_t toCents(double amount) {
    const double scaled = amount * 100.0;
    // The nudge away from zero repairs products that land just under a half: 1.005 * 100 is
    // 100.49999999999999, which would round to 100 but now gives 101. Negative amounts mirror
    // this.
    return int64_t(std::llround(scaled + (scaled >= 0 ? 1e-6 : -1e-6)));
}

double roundQty(double q) {
    return std::round(q * 10000.0) / 10000.0;
}

// Rounds to four places first, then %g drops trailing zeros and keeps six significant digits, so
// 1234.5678 reads "1234.57".
std::string shortQty(double q) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", roundQty(q));
    return buf;
}

// Returns null for a missing key and for a value that is not an object; the readers below accept
// that null. The pointer refers into the given object and must not outlive it.
const json::value* member(const json::value& obj, std::string_view key) {
    if (!obj.is_object())
        return nullptr;
    return obj.as_object().if_contains(key);
}

// Amounts and quantities beyond a trillion are not a shop's; refusing them keeps the cent
// arithmetic far from overflow.
static std::optional<double> bounded(double d) {
    return std::isfinite(d) && std::fabs(d) <= 1e12 ? std::optional<double>(d) : std::nullopt;
}

std::optional<double> numberOf(const json::value* v) {
    if (!v)
        return std::nullopt;
    const auto d = numberOfUnbounded(v);
    return d ? bounded(*d) : std::nullopt;
}

std::optional<double> numberOfUnbounded(const json::value* v) {
    if (!v)
        return std::nullopt;
    if (v->is_double())
        return std::isfinite(v->as_double()) ? std::optional<double>(v->as_double()) : std::nullopt;
    if (v->is_int64())
        return double(v->as_int64());
    if (v->is_uint64())
        return double(v->as_uint64());
    if (v->is_string()) {
        const std::string s = trim(std::string_view(v->as_string()));
        if (s.empty())
            return std::nullopt;
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        // The whole trimmed text has to be consumed, so "12abc" is refused, and so is "1e400",
        // which overflows to infinity.
        if (end != s.c_str() + s.size() || !std::isfinite(d))
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

std::optional<int64_t> intOf(const json::value* v) {
    const auto d = numberOf(v);
    // Accepts whole values however they were written, so 3, 3.0 and "3" all give 3, while 2.5
    // gives nothing.
    if (!d || std::floor(*d) != *d || std::fabs(*d) > 9e15)
        return std::nullopt;
    return int64_t(*d);
}

std::optional<std::string> textOf(const json::value* v) {
    if (!v || !v->is_string())
        return std::nullopt;
    return std::string(v->as_string());
}

// --- dates ---------------------------------------------------------------------------------------

static std::tm noonOf(const LocalDate& d) {
    std::tm t{};
    t.tm_year = d.y - 1900;
    t.tm_mon = d.m - 1;
    t.tm_mday = d.d;
    t.tm_hour = 12; // noon keeps day arithmetic clear of daylight-saving jumps
    // A negative flag lets mktime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    return t;
}

std::string LocalDate::iso() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

LocalDate LocalDate::addDays(int n) const {
    std::tm t = noonOf(*this);
    // The day may run outside its month; mktime normalises it, so 31 January plus 1 becomes day 32
    // and then 1 February. Negative counts work the same way.
    t.tm_mday += n;
    std::mktime(&t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

int LocalDate::weekday() const {
    std::tm t = noonOf(*this);
    std::mktime(&t);
    return t.tm_wday;
}

LocalDate today() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

std::string nowTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
    return buf;
}

std::optional<LocalDate> parseIsoDate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    // Checking the digits first matters because stoi would accept a sign or leading space and
    // throws on text without a number.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit((unsigned char)s[i]))
            return std::nullopt;
    LocalDate d{std::stoi(std::string(s.substr(0, 4))), std::stoi(std::string(s.substr(5, 2))),
                std::stoi(std::string(s.substr(8, 2)))};
    if (d.m < 1 || d.m > 12 || d.d < 1 || d.d > 31)
        return std::nullopt;
    // Adding zero days normalises the date: 30 February 2024 turns into 1 March, which no longer
    // matches the input.
    if (d.addDays(0).iso() != d.iso()) // 2024-02-30 and the like
        return std::nullopt;
    return d;
}

bool isTimestamp(std::string_view s) {
    // The length is settled first, so the fixed positions read below exist. The 16-character form
    // has no seconds.
    if (s.size() != 19 && s.size() != 16)
        return false;
    if (!parseIsoDate(s.substr(0, 10)) || (s[10] != ' ' && s[10] != 'T'))
        return false;
    auto two = [&](size_t i, int max) {
        if (!std::isdigit((unsigned char)s[i]) || !std::isdigit((unsigned char)s[i + 1]))
            return false;
        return (s[i] - '0') * 10 + (s[i + 1] - '0') <= max;
    };
    if (!two(11, 23) || s[13] != ':' || !two(14, 59))
        return false;
    return s.size() == 16 || (s[16] == ':' && two(17, 59));
}

// Text without a valid leading date gives 1970-01-01 instead of an error, so callers that must
// tell the two apart need to validate beforehand.
LocalDate dateOf(std::string_view timestamp) {
    auto d = parseIsoDate(timestamp.substr(0, 10));
    return d ? *d : LocalDate{};
}

// --- text ----------------------------------------------------------------------------------------

std::string digitsOf(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out.push_back(c);
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // Works byte by byte, so in the default C locale only ASCII letters change. The cast is needed
    // because tolower is undefined for negative char values.
    for (auto& c : out)
        c = char(std::tolower((unsigned char)c));
    return out;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Decodes only a percent sign followed by two hex digits: "%41" becomes "A", while "%4"
        // and "%zz" stay as they are. Decoded output is not scanned again, so "%2541" gives "%41",
        // and a plus sign stays a plus.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
            std::isxdigit((unsigned char)s[i + 2])) {
            out.push_back(char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

} // namespace sim
