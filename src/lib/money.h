#pragma once

#include <QString>
#include <QStringView>
#include <boost/json/value.hpp>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vdr {

// An amount or quantity as the ERP server sends it: a number or a text holding a decimal number.
// Converts implicitly from each form; the value is read as toNum reads it.
class Num {
public:
    Num() = default;
    Num(double v) : m_value(v) {}
    Num(int v) : m_value(v) {}
    Num(long v) : m_value(double(v)) {}
    Num(long long v) : m_value(double(v)) {}
    Num(std::string_view text);
    Num(const char* text) : Num(std::string_view(text)) {}
    Num(const std::string& text) : Num(std::string_view(text)) {}
    Num(const QString& text) : Num(std::string_view(text.toStdString())) {}
    Num(const boost::json::value& v);
    Num(const boost::json::value* v); // absent reads as 0

    double value() const { return m_value; }

private:
    double m_value = 0;
};

// A number is returned as it is; a text gives its leading decimal number (optional blanks and
// sign, digits, fraction, exponent), or 0; null and absent give 0.
double toNum(const Num& v);

inline constexpr int kMoneyPrecision = 2;

// Amounts at or beyond this (in the major unit) are refused: far above any real ticket, and below
// the range where whole cents stop being exact in a double.
inline constexpr double kMaxMoney = 1e13;

// An amount too large to be real money; the message is for the user.
class AmountOutOfRange : public std::runtime_error {
public:
    AmountOutOfRange();
};

// Money in whole minor units: rounding half away from zero with a tolerance of one millionth of a
// minor unit, so 1.005 is 101 cents. Unreadable or non-finite input counts as 0; |value| ≥
// kMaxMoney throws AmountOutOfRange (so do the functions below, which all go through it).
std::int64_t toCents(const Num& value, int precision = kMoneyPrecision);
double fromCents(double minorUnits, int precision = kMoneyPrecision);
double sumMoney(const std::vector<Num>& values, int precision = kMoneyPrecision);
double mulMoney(const Num& price, double quantity, int precision = kMoneyPrecision);
double subMoney(const Num& a, const Num& b, int precision = kMoneyPrecision);
double addMoney(const Num& a, const Num& b, int precision = kMoneyPrecision);
double roundMoney(const Num& value, int precision = kMoneyPrecision);
bool gteMoney(const Num& a, const Num& b, int precision = kMoneyPrecision);
double changeDue(const Num& tendered, const Num& total, int precision = kMoneyPrecision);

// The value with exactly two decimals; a value exactly halfway (as far as its binary value is
// exact) goes away from zero. No grouping: "12345.50", "-0.13".
std::string fixed2(double value);

// "Q 12,345.50": the symbol, a space, es-GT grouping, two decimals, a leading minus when negative.
QString fmtMoney(double value, const QString& symbol = QStringLiteral("Q"));

// An amount in whole cents. Tickets, totals, payments and change are kept in this type from the
// wire boundary on, so sums never drift; the server's numbers come in through fromWire (the
// toCents rules) and go out through toWire, and nowhere else.
class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromCents(std::int64_t cents) { return Money(cents); }
    // A major-unit value, rounded to the cent as toCents rounds (1.005 is 1.01).
    static Money fromMajor(double major) { return Money(toCents(Num(major))); }
    // A wire `Num` (number or numeric text; unreadable counts as 0).
    static Money fromWire(const Num& value) { return Money(toCents(value)); }

    constexpr std::int64_t cents() const { return m_cents; }
    // The major-unit number nearest to the amount (30 cents is 0.3).
    double toMajor() const { return vdr::fromCents(double(m_cents)); }
    // The amount as a request body carries it: 12 or 12.5.
    boost::json::value toWire() const;

    // Price × quantity, rounded to the cent with an exact half going up (mulMoney).
    Money times(double quantity) const;
    // An even share, rounded half away from zero (an average ticket).
    Money dividedBy(std::int64_t parts) const;

    constexpr bool isZero() const { return m_cents == 0; }
    constexpr bool isNegative() const { return m_cents < 0; }

    constexpr Money operator-() const { return Money(-m_cents); }
    constexpr Money operator+(Money o) const { return Money(m_cents + o.m_cents); }
    constexpr Money operator-(Money o) const { return Money(m_cents - o.m_cents); }
    constexpr Money& operator+=(Money o) {
        m_cents += o.m_cents;
        return *this;
    }
    constexpr Money& operator-=(Money o) {
        m_cents -= o.m_cents;
        return *this;
    }
    constexpr auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(std::int64_t cents) : m_cents(cents) {}
    std::int64_t m_cents = 0;
};

// "Q 12,345.50", exactly as fmtMoney shows the same amount.
QString fmtMoney(Money value, const QString& symbol = QStringLiteral("Q"));
// "12345.50", "-0.13": two decimals, no grouping.
std::string fixed2(Money value);

// What an amount field typed by a person is read as: digits with an optional "." decimal part of
// at most two places, and optionally "," between groups of three ("1,000.50"); blanks around it
// are ignored. Anything else ("1e400", "1.234", "12,5", "-3", "Q 5") is refused, never read as
// another number. An empty field is refused too; callers that allow it check first.
std::optional<Money> parseAmount(QStringView text);
// The hint shown beside an amount field that parseAmount refuses.
QString amountFieldHint();

} // namespace vdr
