#include "lib/money.h"

#include "lib/erp/wire.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vdr {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The leading decimal number of a text, as far as it goes; 0 when there is none.
double leadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        const size_t expStart = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ++j;
        if (j > expStart)
            end = j;
    }
    std::string text(s.substr(start, end - start));
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold (1e-400) reads as zero, too large as infinity.
        const size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
        const bool negative = text.front() == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (ec != std::errc())
        return 0;
    return value;
}

// Rounds to the nearest whole number, an exact half going towards positive infinity.
double roundHalfUp(double x) {
    const double f = std::floor(x);
    return (x - f) >= 0.5 ? f + 1 : f;
}

double scale(int precision) {
    return std::pow(10.0, precision);
}

} // namespace

Num::Num(std::string_view text) : m_value(leadingNumber(text)) {
}

Num::Num(const boost::json::value& v) {
    if (v.is_number())
        m_value = v.to_number<double>();
    else if (v.is_string())
        m_value = leadingNumber(v.get_string());
}

Num::Num(const boost::json::value* v) : Num(v ? *v : boost::json::value()) {
}

double toNum(const Num& v) {
    const double d = v.value();
    return std::isnan(d) || d == 0 ? 0 : d;
}

AmountOutOfRange::AmountOutOfRange()
    : std::runtime_error("Monto fuera de rango: el máximo admitido es 9,999,999,999,999.99.") {
}

std::int64_t toCents(const Num& value, int precision) {
    const double v = value.value();
    if (!std::isfinite(v))
        return 0;
    // Beyond this the conversion to whole cents would lose cents, and past 2^63 flip the sign.
    if (std::fabs(v) >= kMaxMoney)
        throw AmountOutOfRange();
    double x = v * scale(precision);
    x += x >= 0 ? 0.000001 : -0.000001;
    // Far beyond any real amount, but converting it would be undefined: saturate instead.
    constexpr double kLimit = 9.0e18;
    if (std::fabs(x) >= kLimit)
        return x > 0 ? std::int64_t(kLimit) : -std::int64_t(kLimit);
    return std::int64_t(roundHalfUp(x));
}

double fromCents(double minorUnits, int precision) {
    return roundHalfUp(minorUnits) / scale(precision);
}

double sumMoney(const std::vector<Num>& values, int precision) {
    std::int64_t total = 0;
    for (const Num& v : values)
        total += toCents(v, precision);
    return fromCents(double(total), precision);
}

double mulMoney(const Num& price, double quantity, int precision) {
    return fromCents(roundHalfUp(double(toCents(price, precision)) * quantity), precision);
}

double subMoney(const Num& a, const Num& b, int precision) {
    return fromCents(double(toCents(a, precision) - toCents(b, precision)), precision);
}

double addMoney(const Num& a, const Num& b, int precision) {
    return fromCents(double(toCents(a, precision) + toCents(b, precision)), precision);
}

double roundMoney(const Num& value, int precision) {
    return fromCents(double(toCents(value, precision)), precision);
}

bool gteMoney(const Num& a, const Num& b, int precision) {
    return toCents(a, precision) >= toCents(b, precision);
}

double changeDue(const Num& tendered, const Num& total, int precision) {
    const std::int64_t c = toCents(tendered, precision) - toCents(total, precision);
    return c > 0 ? fromCents(double(c), precision) : 0;
}

namespace {

// Rounds a non-negative decimal text ("12.3456") to two decimals, a half going up.
std::string roundDecimalText(const std::string& digits) {
    const size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
    frac.resize(std::max<size_t>(frac.size(), 3), '0');
    std::string kept = whole + frac.substr(0, 2);
    if (frac[2] >= '5') {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[i] == '9')
            kept[i--] = '0';
        if (i >= 0)
            ++kept[i];
        else
            kept.insert(kept.begin(), '1');
    }
    return kept.substr(0, kept.size() - 2) + "." + kept.substr(kept.size() - 2);
}

// `digits` of |value| rounded to two places, with the sign unless the result is zero.
std::string signedFixed2(double value, const std::string& digits) {
    const bool negative = std::signbit(value) && value != 0;
    const std::string result = roundDecimalText(digits);
    const bool zero = result.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + result;
}

} // namespace

std::string fixed2(double value) {
    if (!std::isfinite(value))
        value = 0;
    // The exact decimal expansion (long enough for any amount) decides the rounding, so only a
    // true half rounds up.
    char buf[512];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 120);
    return signedFixed2(value, std::string(buf, ec == std::errc() ? ptr : buf));
}

// Screens round the amount as it reads (1.005 shows as 1.01), the way number formatting of the
// locale does, rather than its binary value (1.00499999…).
std::string displayFixed2(double value) {
    if (!std::isfinite(value))
        value = 0;
    char buf[512];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
    return signedFixed2(value, std::string(buf, ec == std::errc() ? ptr : buf));
}

QString fmtMoney(double value, const QString& symbol) {
    std::string text = displayFixed2(value);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.erase(0, 1);
    const size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += ',';
        grouped += whole[i];
    }
    const std::string number = (negative ? "-" : "") + grouped + text.substr(dot);
    return symbol + QLatin1Char(' ') + QString::fromStdString(number);
}

json::value Money::toWire() const {
    return wireNumber(toMajor());
}

Money Money::times(double quantity) const {
    const double product = roundHalfUp(double(m_cents) * quantity);
    return std::isfinite(product) ? Money(std::int64_t(product)) : Money();
}

Money Money::dividedBy(std::int64_t parts) const {
    if (parts == 0)
        return Money();
    const std::int64_t whole = m_cents / parts;
    const std::int64_t rest = m_cents % parts;
    // Away from zero when the remainder is at least half of the divisor.
    const std::int64_t twice = rest < 0 ? -2 * rest : 2 * rest;
    const std::int64_t divisor = parts < 0 ? -parts : parts;
    if (twice < divisor)
        return Money(whole);
    return Money(whole + ((m_cents < 0) != (parts < 0) ? -1 : 1));
}

namespace {

// |cents| as "12345.50".
std::string plainCents(std::int64_t cents) {
    const std::uint64_t magnitude =
        cents < 0 ? std::uint64_t(0) - std::uint64_t(cents) : std::uint64_t(cents);
    std::string whole = std::to_string(magnitude / 100);
    const unsigned frac = unsigned(magnitude % 100);
    return whole + '.' + char('0' + frac / 10) + char('0' + frac % 10);
}

} // namespace

std::string fixed2(Money value) {
    return (value.isNegative() ? "-" : "") + plainCents(value.cents());
}

QString fmtMoney(Money value, const QString& symbol) {
    const std::string text = plainCents(value.cents());
    const size_t dot = text.find('.');
    std::string grouped;
    for (size_t i = 0; i < dot; ++i) {
        if (i > 0 && (dot - i) % 3 == 0)
            grouped += ',';
        grouped += text[i];
    }
    const std::string number = (value.isNegative() ? "-" : "") + grouped + text.substr(dot);
    return symbol + QLatin1Char(' ') + QString::fromStdString(number);
}

namespace {

// More whole digits than any till will hold; keeps the cents far inside 64 bits.
constexpr int kMaxWholeDigits = 13;

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The whole part: plain digits, or groups of three after a first group of one to three.
std::optional<std::int64_t> parseWhole(QStringView whole) {
    if (whole.isEmpty())
        return std::nullopt;
    const bool grouped = whole.contains(QLatin1Char(','));
    std::int64_t value = 0;
    int digits = 0;
    int run = 0;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const QChar c = whole[i];
        if (c == QLatin1Char(',')) {
            // A first group of one to three, then groups of exactly three.
            if (run == 0 || run > 3 || (i != whole.indexOf(QLatin1Char(',')) && run != 3))
                return std::nullopt;
            run = 0;
            continue;
        }
        if (!isDigit(c) || ++digits > kMaxWholeDigits)
            return std::nullopt;
        ++run;
        value = value * 10 + (c.unicode() - '0');
    }
    if (grouped && run != 3)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Money> parseAmount(QStringView text) {
    text = text.trimmed();
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QStringView wholeText = dot < 0 ? text : text.left(dot);
    const QStringView fracText = dot < 0 ? QStringView() : text.mid(dot + 1);
    if (fracText.size() > 2)
        return std::nullopt;
    for (QChar c : fracText)
        if (!isDigit(c))
            return std::nullopt;
    const std::optional<std::int64_t> whole = parseWhole(wholeText);
    if (!whole)
        return std::nullopt;
    std::int64_t cents = *whole * 100;
    if (fracText.size() >= 1)
        cents += 10 * (fracText[0].unicode() - '0');
    if (fracText.size() == 2)
        cents += fracText[1].unicode() - '0';
    return Money::fromCents(cents);
}

QString amountFieldHint() {
    return QStringLiteral("Monto no válido: escribe solo números, con punto decimal y hasta dos "
                          "decimales (por ejemplo 1,250.50).");
}

} // namespace vdr
