/*
 * Pins down how money is read, rounded, refused and shown, calling the library directly with no
 * fixture or shared state. Loose input goes through toNum into toCents, and the composite helpers
 * work on those cents before handing back a plain number. The Money type holds the same whole
 * cents and has to agree with the free functions on rounding and display, while parseAmount is the
 * strict way in for typed text. Most tests are tables of input and expected result, so a new rule
 * usually means a new row. Three different rules for a half appear here, and they must not be
 * merged.
 */
#include "lib/money.h"
#include "lib/utils.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace vdr;

// Reading stops at the first character that cannot continue a number, and text with no leading
// number gives 0. So "1,234.56" is 1 because the comma ends it, "  -4.5e1x" is -45 after the
// spaces are skipped and the exponent applied, and "5e" is 5 because an exponent without digits is
// left out. An overflowing exponent gives an infinity, not an error.
TEST(ToNum, ReadsNumbersAndLeadingDecimalText) {
    struct Case {
        Num input;
        double expected;
    };
    const Case cases[] = {
        {Num(), 0},
        {Num("7"), 7},
        {Num(3.5), 3.5},
        {Num("12.50"), 12.5},
        {Num("12.50 Q"), 12.5},
        {Num("Q 12"), 0},
        {Num("1,234.56"), 1},
        {Num("  -4.5e1x"), -45},
        {Num(".5"), 0.5},
        {Num("abc"), 0},
        {Num(""), 0},
        {Num("-0"), 0},
        {Num("5e"), 5},
        {Num("0x1A"), 0},
        {Num("+3"), 3},
        {Num("1e-400"), 0},
        {Num("-1e400"), -HUGE_VAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toNum(c.input), c.expected);
    // JSON null and a null pointer both count as 0, so a field that is absent can be passed
    // straight in.
    EXPECT_EQ(toNum(boost::json::value(nullptr)), 0);
    EXPECT_EQ(toNum(static_cast<const boost::json::value*>(nullptr)), 0);
    EXPECT_EQ(toNum(boost::json::value("12.50")), 12.5);
}

// The double nearest to 1.005 lies slightly below it, so plain rounding of 100.4999... would give
// 100. The tolerance lifts it to 101, and the negative case mirrors it. An infinity counts as 0
// here, unlike a finite amount that is too large, which throws.
TEST(Money, CentsRoundHalfAwayFromZeroWithTolerance) {
    EXPECT_EQ(toCents("1.005"), 101);
    EXPECT_EQ(toCents(1.005), 101);
    EXPECT_EQ(toCents(-1.005), -101);
    EXPECT_EQ(toCents(0.125), 13);
    EXPECT_EQ(toCents("-0.005"), -1);
    EXPECT_EQ(toCents(""), 0);
    EXPECT_EQ(toCents(Num(INFINITY)), 0);
    EXPECT_EQ(fromCents(30), 0.3);
}

TEST(Money, AmountsBeyondTheBoundAreRefusedNotWrapped) {
    // Below the bound every cent is kept; at or beyond it the amount is refused (1e17 used to
    // come back with the opposite sign).
    struct Case {
        // An initializer may be a number or a text, since Num takes both and the bound has to hold
        // for either.
        Num input;
        std::optional<std::int64_t> cents; // nothing: refused
    };
    const Case cases[] = {
        {9999999999999.99, 999999999999999},
        {-9999999999999.99, -999999999999999},
        {"9999999999999.99", 999999999999999},
        {1e13, std::nullopt},
        {-1e13, std::nullopt},
        {1e17, std::nullopt},
        {-1e17, std::nullopt},
        {"1e20", std::nullopt},
        {1e300, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.value());
        if (c.cents) {
            EXPECT_EQ(toCents(c.input), *c.cents);
        } else {
            // EXPECT_THROW would check only the type. Catching by hand lets the test compare the
            // message too, which is shown text and must match to the letter.
            try {
                (void)toCents(c.input);
                // Reached only when toCents returned a value, so a silent acceptance is recorded
                // as a failure.
                ADD_FAILURE() << "accepted";
            } catch (const AmountOutOfRange& e) {
                EXPECT_STREQ(e.what(), "Monto fuera de rango: el máximo admitido es 9,999,999,999,999.99.");
            }
        }
    }
    // Everything built on cents refuses the same way.
    EXPECT_THROW(sumMoney({1, 2e17}), AmountOutOfRange);
    EXPECT_THROW(changeDue(1e17, 5), AmountOutOfRange);
    // The factor is 1, so multiplying does not bring the amount back under the bound and the
    // refusal must still come.
    EXPECT_THROW(mulMoney(1e13, 1), AmountOutOfRange);
}

// Each operand is turned into cents first. For the sum of "10.10", 5 and "x" that is 1010 + 500 +
// 0 = 1510 cents, hence 15.1: text that is no number adds nothing.
TEST(Money, CompositeOperationsAreExact) {
    EXPECT_EQ(sumMoney({0.1, 0.2}), 0.3);
    EXPECT_EQ(sumMoney({}), 0);
    EXPECT_EQ(sumMoney({"10.10", 5, "x"}), 15.1);
    EXPECT_EQ(mulMoney(1.01, 0.5), 0.51);
    // An exact half goes up, towards positive infinity: 101 × 0.5 = 50.5 gives 51, but -50.5 gives
    // -50. This differs from toCents, which rounds away from zero.
    EXPECT_EQ(mulMoney(-1.01, 0.5), -0.5);
    EXPECT_EQ(subMoney(10, 12.5), -2.5);
    EXPECT_EQ(addMoney("0.1", 0.2), 0.3);
    EXPECT_EQ(roundMoney(2.675), 2.68);
    // The comparison is made in cents: 10.004 becomes 1000, equal to 10, while 10.005 becomes 1001
    // and is more.
    EXPECT_TRUE(gteMoney(10, 10.004));
    EXPECT_FALSE(gteMoney(10, 10.005));
    // 49.995 rounds to 5000 cents, so nothing is left to give back. When the payment falls short,
    // as in 10 against 20, the result is held at 0 instead of going negative.
    EXPECT_EQ(changeDue(50, 49.995), 0);
    EXPECT_EQ(changeDue(100, 87.5), 12.5);
    EXPECT_EQ(changeDue(10, 20), 0);
}

TEST(Money, FormatsWithSymbolGroupingAndTwoDecimals) {
    EXPECT_EQ(fmtMoney(12345.5), QStringLiteral("Q 12,345.50"));
    EXPECT_EQ(fmtMoney(7), QStringLiteral("Q 7.00"));
    EXPECT_EQ(fmtMoney(-1234567.891, QStringLiteral("$")), QStringLiteral("$ -1,234,567.89"));
    EXPECT_EQ(fmtMoney(0.125), QStringLiteral("Q 0.13")); // a half rounds away from zero
    EXPECT_EQ(fmtMoney(1.005), QStringLiteral("Q 1.01")); // as it reads, like its 101 cents
    EXPECT_EQ(fmtMoney(-11.205), QStringLiteral("Q -11.21"));
    EXPECT_EQ(fmtMoney(1e21), QStringLiteral("Q 1,000,000,000,000,000,000,000.00"));
    EXPECT_EQ(fmtMoney(-0.001), QStringLiteral("Q 0.00"));
    EXPECT_EQ(fmtMoney(999.995), QStringLiteral("Q 1,000.00"));
    // 0.125 is exact in binary, so this is a true half and goes away from zero.
    EXPECT_EQ(fixed2(-0.125), "-0.13");
    EXPECT_EQ(fixed2(1.005), "1.00"); // receipts round the binary value, a hair below the half
    EXPECT_EQ(fixed2(150), "150.00");
}

// The change is divided by the size of the baseline, without its sign: from -60 to 90 is 150 / 60
// = 250 %. With a zero baseline a positive value reads as 100 % and others give no answer. A NaN
// baseline behaves like zero.
TEST(PctDelta, HandlesZeroAndNegativeBaselines) {
    EXPECT_EQ(pctDelta(50, 0), 100.0);
    EXPECT_EQ(pctDelta(0, 0), std::nullopt);
    EXPECT_EQ(pctDelta(-5, 0), std::nullopt);
    EXPECT_EQ(pctDelta(90, -60), 250.0);
    EXPECT_EQ(pctDelta(0, 40), -100.0);
    EXPECT_EQ(pctDelta(5, NAN), 100.0);
}

// Only the digits and the letter are looked for, so the place of the symbol and the kind of space
// stay free.
TEST(FormatMoney, UsesTheGuatemalanCurrencyStyle) {
    const QString text = formatMoney(12345.5);
    EXPECT_TRUE(text.contains(QStringLiteral("12,345.50"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1Char('Q'))) << text.toStdString();
}

// Unlike toNum, the whole text must be an amount, and anything left over refuses it. Commas are
// optional, but once used they must split the digits into groups of three. Thirteen whole digits
// pass and fourteen do not.
TEST(MoneyType, ParsesAmountFieldsStrictly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> cents; // none: refused
    };
    const Case cases[] = {
        {"1,000.50", 100050},
        {"1000.50", 100050},
        {"  12.5 ", 1250},
        {"0.05", 5},
        {"7", 700},
        {"7.", 700},
        {"007", 700},
        {"12,345,678.9", 1234567890},
        {"999,999", 99999900},
        {"1e400", std::nullopt},
        {"1E2", std::nullopt},
        {"1.005", std::nullopt}, // more than two decimals
        {"10.005", std::nullopt},
        {"8.5", 850},           // one decimal is tenths
        {"12,5", std::nullopt}, // a decimal comma is not a thousands group
        {"1,00", std::nullopt},
        {"1000,000", std::nullopt},
        {",100", std::nullopt},
        {"1,", std::nullopt},
        {"1,,000", std::nullopt},
        {"1,000.", 100000},
        {"1.000,50", std::nullopt},
        {"-3", std::nullopt},
        {"+3", std::nullopt},
        {"Q 5", std::nullopt},
        {"5 Q", std::nullopt},
        {".5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1.2.3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"٣", std::nullopt},              // only ASCII digits
        {"12345678901234", std::nullopt}, // beyond any till
        {"1234567890123.99", 123456789012399},
    };
    for (const Case& c : cases) {
        const std::optional<Money> got = parseAmount(QString::fromUtf8(c.text));
        // ASSERT ends the test on a mismatch, so the code below can read both optionals once got
        // holds a value.
        ASSERT_EQ(got.has_value(), c.cents.has_value()) << c.text;
        if (got)
            EXPECT_EQ(got->cents(), *c.cents) << c.text;
    }
}

// The -13 row guards the sign when the whole part is zero: dividing cents by 100 gives 0, which
// carries no minus.
TEST(MoneyType, FormatsAsFmtMoneyAndCrossesTheWireOnce) {
    struct Case {
        std::int64_t cents;
        const char* shown;
        const char* plain;
    };
    const Case cases[] = {
        {0, "Q 0.00", "0.00"},
        {5, "Q 0.05", "0.05"},
        {-13, "Q -0.13", "-0.13"},
        {100050, "Q 1,000.50", "1000.50"},
        {1234500, "Q 12,345.00", "12345.00"},
        {-123456789, "Q -1,234,567.89", "-1234567.89"},
        {99999, "Q 999.99", "999.99"},
    };
    for (const Case& c : cases) {
        const Money m = Money::fromCents(c.cents);
        EXPECT_EQ(fmtMoney(m), QString::fromUtf8(c.shown));
        EXPECT_EQ(fmtMoney(m), fmtMoney(m.toMajor())) << c.cents; // one display rule
        EXPECT_EQ(fixed2(m), c.plain);
    }
    EXPECT_EQ(fmtMoney(Money::fromCents(750), QStringLiteral("$")), QStringLiteral("$ 7.50"));

    // In: the toCents rules, for numbers and numeric texts alike.
    EXPECT_EQ(Money::fromWire(boost::json::value("1.005")).cents(), 101);
    EXPECT_EQ(Money::fromWire(boost::json::value(-1.005)).cents(), -101);
    EXPECT_EQ(Money::fromWire(boost::json::value("1,234.56")).cents(), 100); // as toNum reads it
    EXPECT_EQ(Money::fromWire(boost::json::value(nullptr)).cents(), 0);
    EXPECT_THROW(Money::fromMajor(1e300), AmountOutOfRange); // refused rather than overflowing
    EXPECT_EQ(Money::fromMajor(NAN).cents(), 0);
    // Out: whole amounts as integers, others as the nearest number.
    EXPECT_EQ(Money::fromCents(1200).toWire(), boost::json::value(12));
    // Boost.JSON treats an integer and a double as unequal, so this line and the one before also
    // fix the kind of number sent.
    EXPECT_EQ(Money::fromCents(30).toWire(), boost::json::value(0.3));
    EXPECT_EQ(Money::fromCents(10).toMajor() + Money::fromCents(20).toMajor(),
              0.30000000000000004); // why we sum cents
    EXPECT_EQ((Money::fromMajor(0.1) + Money::fromMajor(0.2)).toMajor(), 0.3);
}

TEST(MoneyType, ArithmeticStaysInWholeCents) {
    // times: the mulMoney rule (an exact half goes up, no tolerance).
    EXPECT_EQ(Money::fromCents(101).times(0.5).cents(), 51);
    EXPECT_EQ(Money::fromCents(-101).times(0.5).cents(), -50);
    EXPECT_EQ(Money::fromCents(35).times(3).cents(), 105);
    EXPECT_EQ(Money::fromCents(1000).times(1.5).cents(), 1500);
    // dividedBy: half away from zero.
    EXPECT_EQ(Money::fromCents(100).dividedBy(3).cents(), 33);
    // 200 / 3 = 66.67 gives 67, and 5 / 2 = 2.5 gives 3. A zero divisor answers 0 instead of
    // failing.
    EXPECT_EQ(Money::fromCents(200).dividedBy(3).cents(), 67);
    EXPECT_EQ(Money::fromCents(-200).dividedBy(3).cents(), -67);
    EXPECT_EQ(Money::fromCents(5).dividedBy(2).cents(), 3);
    EXPECT_EQ(Money::fromCents(5).dividedBy(0).cents(), 0);
    // Adding 0.1 ten times as doubles ends just below 1, while ten times 10 cents is exactly 100.
    Money sum;
    for (int i = 0; i < 10; ++i)
        sum += Money::fromMajor(0.1);
    EXPECT_EQ(sum, Money::fromCents(100));
    EXPECT_LT(Money::fromCents(-1), Money());
    EXPECT_EQ(-(Money::fromCents(5) - Money::fromCents(8)), Money::fromCents(3));
}
