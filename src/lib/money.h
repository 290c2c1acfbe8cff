#pragma once

#include <QString>
#include <boost/json/value.hpp>
#include <cstdint>
#include <initializer_list>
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

} // namespace vdr
