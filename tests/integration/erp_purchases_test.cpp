/*
 * Checks purchases, expenses, stock adjustments and transfers against a running simulator,
 * following their effect on the stock of one product. After a write, the tests read the stock
 * directly from the simulator rather than through the client. The expected figures build on the
 * starting stock of 3, so each test that writes ends with reset().
 */
#include "erp_sim_fixture.h"
#include "lib/dates.h"
#include "lib/erp/purchases.h"

using namespace vdr;
using namespace vdr::test;

namespace {

using PurchasesSim = ErpSimTest;

// Rice: stock 3 at branch 1 in the demo business.
constexpr qint64 kRice = 3;

TEST_F(PurchasesSim, PurchasesRaiseStock) {
    const qint64 supplier = sim().fixtures().at("supplier_id").to_number<qint64>();
    EXPECT_FALSE(run(listPurchases({std::nullopt, std::nullopt, 50})).empty());

    NewPurchase purchase;
    purchase.location_id = 1;
    purchase.contact_id = supplier;
    purchase.transaction_date = transactionTimestamp();
    purchase.status = "received";
    purchase.pay_term_number = 1;
    purchase.pay_term_type = QStringLiteral("months");
    purchase.products = {{kRice, kRice, 10, 4.25}};
    const Purchase created = run(createPurchase(purchase));
    ASSERT_GT(created.id(), 0);
    // The received purchase adds its 10 units to the 3 already there.
    EXPECT_EQ(sim().stock(kRice, 1), 13);

    const auto ofSupplier = run(listPurchases({1, supplier, 500}));
    ASSERT_FALSE(ofSupplier.empty());
    // Without this flag the loop would pass even if the new purchase were absent from the
    // supplier's list.
    bool seen = false;
    for (const Purchase& p : ofSupplier) {
        if (p.id() != created.id())
            continue;
        seen = true;
        EXPECT_EQ(p.contact().id(), supplier);
        ASSERT_TRUE(dueDate(p));
        // With a term of 1 month the due date is the purchase date moved on by one calendar month.
        // The first ten characters of the timestamp are its date part, so the time of day plays no
        // role.
        EXPECT_EQ(dueDate(p)->date(),
                  QDate::fromString(p.transactionDate().left(10), "yyyy-MM-dd").addMonths(1));
    }
    EXPECT_TRUE(seen);

    purchase.status = "perdida";
    EXPECT_EQ(failure<ApiError>(createPurchase(purchase)).status(), 422);
    sim().reset();
}

TEST_F(PurchasesSim, ExpensesWithTheirCategories) {
    const auto categories = run(getExpenseCategories());
    ASSERT_FALSE(categories.empty());
    EXPECT_FALSE(run(listExpenses({1, 50})).empty());

    NewExpense expense;
    expense.location_id = 1;
    expense.final_total = 150.75;
    expense.transaction_date = transactionTimestamp();
    expense.expense_category_id = categories.front().id();
    expense.expense_for = 3;
    expense.payment = std::vector<SellPaymentLine>{{150.75, "cash", {}}};
    const Expense created(*dataOf(run(createExpense(expense))));
    EXPECT_GT(created.id(), 0);
    EXPECT_EQ(created.finalTotal(), 150.75);

    // Only the total changes; the payment line still says 150.75, and the refusal names the total.
    expense.final_total = 0;
    const ApiError refused = failure<ApiError>(createExpense(expense));
    EXPECT_EQ(refused.status(), 422);
    EXPECT_EQ(refused.message(), "El monto del gasto debe ser mayor que cero.");
    sim().reset();
}

TEST_F(PurchasesSim, StockAdjustmentsAndTransfers) {
    EXPECT_FALSE(run(listStockAdjustments({1, 50})).empty());
    EXPECT_FALSE(run(listStockTransfers({50})).empty());

    NewStockAdjustment adjustment;
    adjustment.location_id = 1;
    adjustment.adjustment_type = "abnormal";
    adjustment.transaction_date = transactionTimestamp();
    adjustment.products = {{kRice, kRice, 1, 4.25}};
    adjustment.total_amount_recovered = 2;
    EXPECT_GT(run(createStockAdjustment(adjustment)).id(), 0);
    // The adjustment takes 1 from the 3 in stock, and the transfers below start from these 2.
    EXPECT_EQ(sim().stock(kRice, 1), 2);

    NewStockTransfer transfer;
    transfer.location_id = 1;
    transfer.transfer_location_id = 2;
    transfer.transaction_date = transactionTimestamp();
    transfer.status = "completed";
    transfer.products = {{kRice, kRice, 100, 4.25}};
    // More than the branch holds: refused in the body of a 200 answer, and nothing moves.
    const ApiError refused = failure<ApiError>(createStockTransfer(transfer));
    EXPECT_EQ(refused.status(), 400);
    EXPECT_TRUE(QString::fromStdString(refused.message()).startsWith("Stock insuficiente"))
        << refused.message();
    EXPECT_EQ(sim().stock(kRice, 1), 2);

    // Exactly what is left may be moved: 2 - 2 leaves 0, while the 100 asked for above was
    // refused.
    transfer.products = {{kRice, kRice, 2, 4.25}};
    EXPECT_GT(run(createStockTransfer(transfer)).id(), 0);
    EXPECT_EQ(sim().stock(kRice, 1), 0);
    sim().reset();
}

} // namespace
