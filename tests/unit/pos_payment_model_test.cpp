/*
 * Checks the arithmetic and the rules of the payment dialog: suggested cash amounts, the rows a
 * cashier edits, and what is handed back on confirming, leaving the sale pending or charging at a
 * terminal. Most tests are tables with amounts written as text, turned into `Money` by the helpers
 * below. The fixture keeps one model and opens it again for each case, so the tables also rely on
 * an opening discarding the rows of the one before.
 */
#include "features/pos/payment_model.h"

#include <gtest/gtest.h>

using namespace vdr;

namespace {

// The parsed result is dereferenced unchecked, so pass only text that `parseAmount` accepts.
// Refused texts such as "12,5" are typed into rows instead and do not go through here.
Money quetzales(const char* text) {
    return *parseAmount(QString::fromLatin1(text));
}

std::vector<Money> qs(std::initializer_list<const char*> texts) {
    std::vector<Money> out;
    for (const char* t : texts)
        out.push_back(quetzales(t));
    return out;
}

// The last number is the account a payment is booked to, which reappears in the expected payments.
// The cheque has none, to cover a method without an account.
const std::vector<MethodOption> kMethods{{kCash, QStringLiteral("Efectivo"), 7},
                                         {kCard, QStringLiteral("Tarjeta"), 8},
                                         {QStringLiteral("cheque"), QStringLiteral("Cheque"), std::nullopt}};

TEST(CashSuggestions, RoundUpToTheNotesAtMostSix) {
    struct Case {
        const char* total;
        std::vector<Money> expected;
    };
    // The expected lists start with the total itself and go on with it rounded up to multiples of
    // 5, 10, 50, 100, 500 and 1000, repeats dropped. For 47.99 the steps of 5, 10 and 50 all give
    // 50, so it appears once. For 1234.56 the sixth entry is 1500, and 2000 no longer fits.
    const std::vector<Case> cases{
        {"47.99", qs({"47.99", "50", "100", "500", "1000"})},
        {"100", qs({"100", "500", "1000"})},
        {"3", qs({"3", "5", "10", "50", "100", "500"})}, // 1000 falls to the limit of six
        {"0.01", qs({"0.01", "5", "10", "50", "100", "500"})},
        {"1000", qs({"1000"})},
        {"1234.56", qs({"1234.56", "1235", "1240", "1250", "1300", "1500"})},
        {"0", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cashSuggestions(quetzales(c.total)), c.expected) << c.total;
    // A negative total has nothing to collect, so like zero it offers no amounts.
    EXPECT_TRUE(cashSuggestions(-quetzales("5")).empty());
}

class PaymentModelTest : public ::testing::Test {
protected:
    PaymentModel model;
    void open(const char* total, std::vector<TerminalOption> terminals = {}) {
        model.open(quetzales(total), kMethods, std::move(terminals));
    }
};

// The dialog's own edge cases, one row each: the rows as the cashier leaves them and what the
// summary and the two confirming buttons then say.
TEST_F(PaymentModelTest, FiguresAndWhatConfirmingHandsBack) {
    // One action of the cashier. A null pointer means the field is not touched, whereas "" types
    // an empty text, which is how a row is blanked. `{1, nullptr, nullptr, true}` therefore only
    // adds a row.
    struct Step {
        int row;
        const char* method = nullptr; // switch the row to it
        const char* amount = nullptr; // type into the row
        bool add = false;             // "Dividir pago / otro método" first
    };
    struct Case {
        const char* name;
        const char* total;
        std::vector<Step> steps;
        const char* paid;
        const char* pending;
        const char* change;
        bool confirmable;
        // Left empty in the cases that cannot be confirmed, where `confirm()` returns nothing to
        // compare with.
        std::vector<PaymentEntry> payments; // what "Confirmar pago" sends
    };
    // Switching a row to a non-cash method fills it with what the others leave open: with 50 in
    // cash on a total of 80 the card gets 30, and with 90 in cash it gets 0 and is left out of the
    // payments. A comma is accepted only as a thousands separator, so "1,500.50" is read and
    // "12,5" is refused. A refused text adds nothing to the paid sum and blocks confirming, even
    // when the other rows cover the total.
    const std::vector<Case> cases{
        {"cash 100 on 80 gives 20 back",
         "80",
         {{0, nullptr, "100"}},
         "100",
         "0",
         "20",
         true,
         {{kCash, quetzales("100"), 7}}},
        {"opening pays the total in cash", "80", {}, "80", "0", "0", true, {{kCash, quetzales("80"), 7}}},
        {"second row switched to card takes what is left",
         "80",
         {{0, nullptr, "50"}, {1, nullptr, nullptr, true}, {1, "card"}},
         "80",
         "0",
         "0",
         true,
         {{kCash, quetzales("50"), 7}, {kCard, quetzales("30"), 8}}},
        {"cash 30 on 80 leaves 50 owed", "80", {{0, nullptr, "30"}}, "30", "50", "0", false, {}},
        {"a blank row is left out",
         "80",
         {{0, nullptr, "80"}, {1, nullptr, nullptr, true}, {1, nullptr, ""}},
         "80",
         "0",
         "0",
         true,
         {{kCash, quetzales("80"), 7}}},
        {"grouped thousands read as written",
         "1500",
         {{0, nullptr, "1,500.50"}},
         "1500.50",
         "0",
         "0.50",
         true,
         {{kCash, quetzales("1500.50"), 7}}},
        {"a refused amount never counts as another number",
         "80",
         {{0, nullptr, "1e400"}},
         "0",
         "80",
         "0",
         false,
         {}},
        {"a refused amount blocks even when others cover",
         "80",
         {{1, nullptr, nullptr, true}, {0, nullptr, "80"}, {1, nullptr, "12,5"}},
         "80",
         "0",
         "0",
         false,
         {}},
        {"a method without account books none",
         "80",
         {{0, "cheque"}},
         "80",
         "0",
         "0",
         true,
         {{QStringLiteral("cheque"), quetzales("80"), std::nullopt}}},
        {"a non-cash row is not typed into",
         "80",
         {{0, "card"}, {0, nullptr, "5"}},
         "80",
         "0",
         "0",
         true,
         {{kCard, quetzales("80"), 8}}},
        {"switching when others cover gives 0",
         "80",
         {{0, nullptr, "90"}, {1, nullptr, nullptr, true}, {1, "card"}},
         "90",
         "0",
         "10",
         true,
         {{kCash, quetzales("90"), 7}}},
        {"switching back to cash keeps the amount",
         "80",
         {{0, nullptr, "50"}, {1, nullptr, nullptr, true}, {1, "card"}, {1, "cash"}},
         "80",
         "0",
         "0",
         true,
         {{kCash, quetzales("50"), 7}, {kCash, quetzales("30"), 7}}},
    };
    for (const Case& c : cases) {
        open(c.total);
        for (const Step& s : c.steps) {
            // The order matters: the row must be added before its index can be used, and the
            // method is switched before typing because a non-cash row ignores typed text.
            if (s.add)
                model.addRow();
            if (s.method)
                model.setMethod(s.row, QString::fromLatin1(s.method));
            if (s.amount)
                model.setAmountText(s.row, QString::fromLatin1(s.amount));
        }
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.paid(), quetzales(c.paid));
        EXPECT_EQ(model.pending(), quetzales(c.pending));
        // A default `Money` is zero, so the pending line shows only while something is still owed.
        EXPECT_EQ(model.showsPending(), quetzales(c.pending) > Money());
        EXPECT_EQ(model.change(), quetzales(c.change));
        EXPECT_EQ(model.confirmable(), c.confirmable);
        const std::optional<PaymentConfirmation> sent = model.confirm();
        // `confirm()` must agree with `confirmable()`: it returns a value exactly when the button
        // is enabled. The assertion also stops the test before a missing value is read.
        ASSERT_EQ(sent.has_value(), c.confirmable);
        if (sent) {
            EXPECT_EQ(sent->payments, c.payments);
            EXPECT_EQ(sent->change, quetzales(c.change));
        }
        // "Dejar pendiente" stays available whatever the rows say.
        const std::optional<PaymentConfirmation> pending = model.leavePending();
        ASSERT_TRUE(pending);
        // Whatever was typed is dropped here: no payments and no change, even when the rows would
        // cover the total.
        EXPECT_TRUE(pending->payments.empty());
        EXPECT_EQ(pending->change, Money());
    }
}

TEST_F(PaymentModelTest, RowsAreFreshOnEveryOpeningAndRefusedTextShowsTheHint) {
    open("47.99");
    model.addRow();
    model.setAmountText(0, QStringLiteral("abc"));
    // The hint belongs to the row with the refused text; its neighbour shows none.
    EXPECT_EQ(model.hintOf(0), amountFieldHint());
    EXPECT_TRUE(model.hintOf(1).isEmpty());
    model.removeRow(1);
    EXPECT_FALSE(model.canRemoveRows());
    model.removeRow(0); // the last row stays
    ASSERT_EQ(model.rows().size(), 1u);

    // Opened directly, not through the fixture's helper, to pass an empty list of methods. The
    // "abc" typed before is gone and the row is prefilled with the new total.
    model.open(quetzales("12"), {}, {});
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows()[0].method, kCash); // no methods: cash
    EXPECT_EQ(model.rows()[0].amountText, QStringLiteral("12.00"));
}

TEST_F(PaymentModelTest, QuickAmountsFollowTheFirstCashRow) {
    open("47.99");
    EXPECT_EQ(model.suggestions(), qs({"47.99", "50", "100", "500", "1000"}));
    // The opening row already holds the total, so that suggestion is marked as chosen before
    // anything is tapped. Choosing 50 rewrites the row, and 50 less 47.99 gives 2.01 in change.
    EXPECT_TRUE(model.isSuggestionChosen(quetzales("47.99")));
    model.chooseSuggestion(quetzales("50"));
    EXPECT_EQ(model.rows()[0].amountText, QStringLiteral("50.00"));
    EXPECT_TRUE(model.isSuggestionChosen(quetzales("50")));
    EXPECT_FALSE(model.isSuggestionChosen(quetzales("47.99")));
    EXPECT_EQ(model.change(), quetzales("2.01"));
    // This was the only cash row, so no row is left for a suggestion to fill.
    model.setMethod(0, kCard);
    EXPECT_TRUE(model.suggestions().empty());
    open("0");
    EXPECT_TRUE(model.suggestions().empty());
}

TEST_F(PaymentModelTest, TerminalButtonsSendTheCardRowsOrTheTotal) {
    open("80");
    EXPECT_FALSE(model.showsTerminals());
    // With no terminals configured an index yields no request.
    EXPECT_FALSE(model.terminal(0));

    open("80", {{4, QStringLiteral("Caja 1")}, {5, QStringLiteral("Caja 2")}});
    ASSERT_TRUE(model.showsTerminals());
    EXPECT_EQ(model.terminalAmount(), quetzales("80")); // no card rows: the total
    EXPECT_EQ(model.terminalButtonText(1), QStringLiteral("Caja 2 · Q 80.00"));
    model.setAmountText(0, QStringLiteral("50"));
    model.addRow();
    // The new card row takes the 30 that the 50 in cash leaves open, and from then on the terminal
    // is asked for the card rows' sum, no longer the total of 80.
    model.setMethod(1, kCard);
    EXPECT_EQ(model.terminalAmount(), quetzales("30"));
    const std::optional<TerminalRequest> sent = model.terminal(0);
    ASSERT_TRUE(sent);
    // The argument of `terminal()` is a position in the list, not an id: position 0 is the
    // terminal with id 4.
    EXPECT_EQ(sent->terminal.id, 4);
    EXPECT_EQ(sent->amount, quetzales("30"));
}

TEST_F(PaymentModelTest, WhileSubmittingOnlyCancellingWorks) {
    open("80", {{4, QStringLiteral("Caja 1")}});
    // The prefilled row covers the total, so the flag alone is what blocks these calls; once it is
    // lifted, the same rows confirm.
    model.setSubmitting(true);
    EXPECT_FALSE(model.confirmable());
    EXPECT_FALSE(model.confirm());
    EXPECT_FALSE(model.leavePending());
    EXPECT_FALSE(model.terminal(0));
    model.setSubmitting(false);
    EXPECT_TRUE(model.confirm());
}

// A card the terminal already approved is the card row, fixed; only the rest is asked, so the
// dialog never invites collecting the whole total again.
TEST_F(PaymentModelTest, AKeptCardChargeIsTheCardRowAndOnlyTheRestIsAsked) {
    struct Case {
        const char* total;
        const char* approved;
        std::vector<PaymentRow> rows;
        const char* pending;
    };
    // When the charge covers the total there is no second row. Otherwise a cash row is added with
    // the rest: 18 less the approved 8 gives 10.
    const std::vector<Case> cases{
        {"8", "8", {{kCard, QStringLiteral("8.00")}}, "0"},
        {"18", "8", {{kCard, QStringLiteral("8.00")}, {kCash, QStringLiteral("10.00")}}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        open(c.total);
        // Has to follow the opening, which clears an approved charge.
        model.setApprovedCharge(quetzales(c.approved));
        ASSERT_EQ(model.rows().size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(model.rows()[i].method, c.rows[i].method);
            EXPECT_EQ(model.rows()[i].amountText, c.rows[i].amountText);
        }
        EXPECT_EQ(model.paid(), quetzales(c.total));
        EXPECT_EQ(model.change(), Money());
        EXPECT_EQ(model.approvedChargeText(), QStringLiteral("Cobro con tarjeta aprobado: Q 8.00"));
        EXPECT_TRUE(model.confirmable());
        // The amount for the terminal stays that of the card row, and the cash row does not add to
        // it.
        EXPECT_EQ(model.terminalAmount(), quetzales("8"));
        // The card row cannot be turned into something else or dropped.
        model.setMethod(0, kCash);
        model.removeRow(0);
        EXPECT_EQ(model.rows()[0].method, kCard);
        EXPECT_EQ(model.rows()[0].amountText, QStringLiteral("8.00"));
    }
    // The rest short: not confirmable; cash over it gives change.
    model.setAmountText(1, QStringLiteral("5"));
    EXPECT_FALSE(model.confirmable());
    EXPECT_EQ(model.pending(), quetzales("5"));
    model.setAmountText(1, QStringLiteral("20"));
    EXPECT_EQ(model.change(), quetzales("10"));
    // A fresh opening starts without it until the owner says it is still kept.
    open("18");
    EXPECT_FALSE(model.approvedCharge());
    EXPECT_EQ(model.rows().size(), 1u);
}

} // namespace
