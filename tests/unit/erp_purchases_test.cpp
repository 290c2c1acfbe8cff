/*
 * Pins the HTTP requests and the answer handling of the purchase, expense, stock adjustment and
 * stock transfer operations. The wire table pairs each canned answer with a lambda that runs the
 * operation and checks the decoded result, followed by the request that must have gone out. Two
 * tests then cover refusals, first through whole operations and then on unwrapWrite alone. The
 * rest call dueDate and the record classes directly on JSON, with no request involved. The clock
 * change test switches the time zone of the whole process and puts it back after each body.
 */
#include "erp_wire_support.h"
#include "lib/erp/purchases.h"

using namespace vdr;
using namespace vdr::test;

namespace {

using PurchasesWire = ErpWireTest;

// Product 5, variation 10, quantity 2, unit price 12.5. The expected adjustment and transfer
// bodies spell out these same numbers, so a change here must be repeated in both.
std::vector<StockLineBody> oneLine() {
    return {{5, 10, 2, 12.5}};
}

// A row holds a title, the answer to serve, the calls and checks, then the expected method, path
// with query, and body (nullptr in the GET rows).
TEST_F(PurchasesWire, EveryOperationOnTheWire) {
    checkWire({
        {"listPurchases of a supplier",
         R"({"data":[{"id":40,"ref_no":"PO2024/0001","final_total":"150.5000","contact":{"id":7,"supplier_business_name":"ACME"},
             "purchase_lines":[{"product_id":5,"variation_id":10,"quantity":"3.0000","purchase_price":"50.1666"}]}]})",
         [&] {
             // The filter order is location, contact, page size: 2, 7 and 500 become
             // location_id=2, contact_id=7 and per_page=500.
             auto list = run(listPurchases({2, 7, 500}));
             // This has to stop the lambda on failure, because the lines below index element 0.
             ASSERT_EQ(list.size(), 1u);
             // The amount arrives as the text "150.5000" and must be read as a number; 150.5 has
             // an exact binary form, so plain equality holds.
             EXPECT_EQ(list[0].finalTotal(), 150.5);
             EXPECT_EQ(list[0].contact().supplierBusinessName(), QString("ACME"));
             EXPECT_EQ(list[0].purchaseLines()[0].quantity(), 3);
         },
         "GET", "/connector/api/purchase?location_id=2&contact_id=7&per_page=500", nullptr},
        {"listPurchases without filters", R"({})", [&] { EXPECT_TRUE(run(listPurchases()).empty()); }, "GET",
         "/connector/api/purchase", nullptr},
        {"createPurchase", R"({"data":{"id":41,"ref_no":"PO2024/0002"}})",
         [&] {
             NewPurchase p;
             p.location_id = 1;
             p.contact_id = 7;
             p.transaction_date = "2024-05-02 09:30:00";
             p.status = "received";
             // An explicit null must reach the body as "tax_id":null. The next createPurchase row
             // leaves the field unset and expects no such key, so unset and null have to stay
             // distinct.
             p.tax_id = nullptr;
             p.shipping_charges = 15;
             p.pay_term_number = 30;
             p.pay_term_type = QStringLiteral("days");
             p.products = {{5, 10, 3, 50.25}};
             // Covers both forms of the account: {} leaves account_id out of the body, while 4
             // writes it. The payments add up to 150.75, the same as 3 x 50.25 for the product
             // line.
             p.payments = std::vector<SellPaymentLine>{{100, "cash", {}}, {50.75, "bank_transfer", 4}};
             auto created = run(createPurchase(p));
             EXPECT_EQ(created.id(), 41);
             EXPECT_EQ(created.refNo(), QString("PO2024/0002"));
         },
         "POST", "/connector/api/purchase",
         R"({"location_id":1,"contact_id":7,"transaction_date":"2024-05-02 09:30:00","status":"received","tax_id":null,
             "shipping_charges":15,"pay_term_number":30,"pay_term_type":"days",
             "products":[{"product_id":5,"variation_id":10,"quantity":3,"purchase_price":50.25}],
             "payments":[{"amount":100,"method":"cash"},{"amount":50.75,"method":"bank_transfer","account_id":4}]})"},
        {"createPurchase answered with an empty body", "",
         [&] {
             // With only the date set, the body shows what a default purchase sends: both ids as 0
             // and products as an empty array, while status and the optional fields are left out.
             NewPurchase p;
             p.transaction_date = "2024-05-02 09:30:00";
             auto created = run(createPurchase(p));
             // An empty answer is not an error here; it gives a record without fields.
             EXPECT_TRUE(created.raw().empty());
         },
         "POST", "/connector/api/purchase",
         R"({"location_id":0,"contact_id":0,"transaction_date":"2024-05-02 09:30:00","products":[]})"},
        {"getExpenseCategories", R"({"data":[{"id":3,"name":"Luz"}]})",
         [&] { EXPECT_EQ(run(getExpenseCategories())[0].name(), "Luz"); }, "GET",
         "/connector/api/expense-categories", nullptr},
        {"listExpenses",
         R"({"data":[{"id":8,"final_total":"99.90","expense_category":{"name":"Luz"},"expense_for":[]},
             {"id":9,"final_total":5,"expense_for":{"id":2,"first_name":"Ana"}}]})",
         [&] {
             auto list = run(listExpenses({1, 50}));
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].categoryName(), QString("Luz"));
             // An empty array in expense_for means nobody, whereas an object is a user. The reader
             // must return no value for the first, not a user with blank fields.
             EXPECT_FALSE(list[0].expenseFor());
             // Guards the dereference on the next line.
             ASSERT_TRUE(list[1].expenseFor());
             EXPECT_EQ(list[1].expenseFor()->firstName(), QString("Ana"));
         },
         "GET", "/connector/api/expense?location_id=1&per_page=50", nullptr},
        {"createExpense", R"({"data":{"id":10}})",
         [&] {
             NewExpense e;
             e.location_id = 1;
             e.final_total = 250.5;
             e.transaction_date = "2024-05-02 10:00:00";
             e.expense_category_id = 3;
             e.additional_notes = "Recibo de luz";
             // An empty inner optional is sent as "account_id":null, unlike the {} in the purchase
             // payments above, which drops the key.
             e.payment = std::vector<SellPaymentLine>{{250.5, "cash", std::optional<qint64>()}};
             // The result is the whole answer, still wrapped in data, whereas createPurchase and
             // the two stock writes return the record from inside it.
             EXPECT_EQ(run(createExpense(e)), J(R"({"data":{"id":10}})"));
         },
         "POST", "/connector/api/expense",
         R"({"location_id":1,"final_total":250.5,"transaction_date":"2024-05-02 10:00:00","expense_category_id":3,
             "additional_notes":"Recibo de luz","payment":[{"amount":250.5,"method":"cash","account_id":null}]})"},
        {"listStockAdjustments",
         R"({"data":[{"id":12,"adjustment_type":"abnormal","stock_adjustment_lines":[{"quantity":"2"}]}]})",
         [&] {
             auto list = run(listStockAdjustments({1, 50}));
             EXPECT_EQ(list[0].lines()[0].quantity(), 2);
         },
         "GET", "/connector/api/stock-adjustment?location_id=1&per_page=50", nullptr},
        {"createStockAdjustment", R"({"data":{"id":12}})",
         [&] {
             NewStockAdjustment a;
             a.location_id = 1;
             a.adjustment_type = "abnormal";
             a.transaction_date = "2024-05-02 11:00:00";
             a.products = oneLine();
             a.total_amount_recovered = 5;
             EXPECT_EQ(run(createStockAdjustment(a)).id(), 12);
         },
         "POST", "/connector/api/stock-adjustment",
         R"({"location_id":1,"adjustment_type":"abnormal","transaction_date":"2024-05-02 11:00:00",
             "products":[{"product_id":5,"variation_id":10,"quantity":2,"unit_price":12.5}],"total_amount_recovered":5})"},
        {"listStockTransfers sends only the page size",
         R"({"data":[{"id":13,"status":"completed","sell_lines":[]}]})",
         [&] { EXPECT_EQ(run(listStockTransfers({50}))[0].status(), QString("completed")); }, "GET",
         "/connector/api/stock-transfer?per_page=50", nullptr},
        {"createStockTransfer", R"({"data":{"id":12,"ref_no":"ST-1"}})",
         [&] {
             NewStockTransfer t;
             t.location_id = 1;
             t.transfer_location_id = 2;
             t.transaction_date = "2024-05-02 12:00:00";
             t.status = "completed";
             t.products = oneLine();
             EXPECT_EQ(run(createStockTransfer(t)).id(), 12);
         },
         "POST", "/connector/api/stock-transfer",
         R"({"location_id":1,"transfer_location_id":2,"transaction_date":"2024-05-02 12:00:00","status":"completed",
             "products":[{"product_id":5,"variation_id":10,"quantity":2,"unit_price":12.5}]})"},
    });
}

// A write can fail through an error status or through an error record in a successful answer. Both
// must reach the caller as ApiError, and the second kind reports status 400 although the server
// sent no such status.
TEST_F(PurchasesWire, RefusalsInA2xxBodyAreErrors) {
    NewStockTransfer t;
    t.location_id = 1;
    t.transfer_location_id = 2;
    t.products = oneLine();
    answer(R"([{"error":{"message":"Stock insuficiente"}}])");
    try {
        run(createStockTransfer(t));
        FAIL() << "a refused transfer was taken as recorded";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.message(), "Stock insuficiente");
    }
    answer(422, R"({"message":"La ubicación es obligatoria."})");
    EXPECT_THROW(run(createExpense({})), ApiError);
}

// The first record decides: an error followed by id 3 is a refusal, but id 5 followed by an error
// is record 5. An error counts only as an object with a non-empty message, so "texto" or an empty
// message leaves the record as it is. Answers holding no record, such as null, [] or a bare
// string, give {}.
TEST(PurchasesLocal, UnwrapWriteTellsRefusalsFromRecords) {
    struct Case {
        const char* answer;
        const char* record; // nullptr: a refusal
    };
    const Case cases[] = {
        {R"([{"error":{"message":"Stock insuficiente"}}])", nullptr},
        {R"({"error":{"message":"Stock insuficiente"}})", nullptr},
        {R"({"data":[{"error":{"message":"Stock insuficiente"}}]})", nullptr},
        {R"({"data":{"error":{"message":"Stock insuficiente"}}})", nullptr},
        {R"([{"error":{"message":"Stock insuficiente"}},{"id":3}])", nullptr},
        {R"({"error":{"message":""},"id":3})", R"({"error":{"message":""},"id":3})"},
        {R"({"error":"texto","id":3})", R"({"error":"texto","id":3})"},
        {R"({"data":{"id":12}})", R"({"id":12})"},
        {R"([{"data":{"id":12}}])", R"({"id":12})"},
        {R"({"data":[{"id":4}]})", R"({"id":4})"},
        {R"({"id":3})", R"({"id":3})"},
        {R"({"data":null})", "{}"},
        {R"([])", "{}"},
        {"null", "{}"},
        {R"("texto")", "{}"},
        {R"([{"id":5},{"error":{"message":"x"}}])", R"({"id":5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        if (!c.record) {
            try {
                unwrapWrite(J(c.answer));
                // Records the failure without leaving the test, so the remaining cases still run.
                ADD_FAILURE() << "taken as recorded";
            } catch (const ApiError& e) {
                EXPECT_EQ(e.status(), 400);
                EXPECT_EQ(e.message(), "Stock insuficiente");
                // The exception keeps the complete answer, wrappers included, not just the error
                // record.
                EXPECT_EQ(e.body(), J(c.answer));
            }
        } else {
            EXPECT_EQ(json::value(unwrapWrite(J(c.answer))), J(c.record));
        }
    }
}

// Runs the body with the process in another time zone.
template <typename F> void inZone(const char* zone, F body) {
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library read TZ again; changing the variable alone may leave the old zone rules
    // in use.
    tzset();
    body();
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    // Needed again after restoring TZ, or later tests in this process could still run in the
    // borrowed zone.
    tzset();
}

TEST(PurchasesLocal, DueDateAddsCalendarDaysOrMonths) {
    struct Case {
        const char* record;
        QDate due; // invalid: none
    };
    // Months keep the day number and run over when the month is too short: 31 January 2024 plus
    // one is 31 February, hence 2 March, or 3 March in 2023. A unit other than months counts as
    // days, so 2 "weeks" from 10 May is 12 May. A term of 0 gives no date, but 0.5 gives the day
    // itself.
    const Case cases[] = {
        {R"({"transaction_date":"2024-01-31 10:15:00","pay_term_number":1,"pay_term_type":"months"})",
         {2024, 3, 2}},
        {R"({"transaction_date":"2023-01-31 10:15:00","pay_term_number":1,"pay_term_type":"months"})",
         {2023, 3, 3}},
        {R"({"transaction_date":"2024-01-31 10:15:00","pay_term_number":30,"pay_term_type":"days"})",
         {2024, 3, 1}},
        {R"({"transaction_date":"2024-11-30","pay_term_number":"3","pay_term_type":"months"})", {2025, 3, 2}},
        {R"({"transaction_date":"2024-03-31","pay_term_number":-1,"pay_term_type":"months"})", {2024, 3, 2}},
        {R"({"transaction_date":"2024-12-15","pay_term_number":13,"pay_term_type":"months"})", {2026, 1, 15}},
        {R"({"transaction_date":"2024-05-10 08:00:00","pay_term_number":"15"})", {2024, 5, 25}},
        {R"({"transaction_date":"2024-05-10","pay_term_number":2,"pay_term_type":"weeks"})", {2024, 5, 12}},
        {R"({"transaction_date":"2024-12-31","pay_term_number":1,"pay_term_type":null})", {2025, 1, 1}},
        {R"({"transaction_date":"2024-05-10","pay_term_number":0,"pay_term_type":"days"})", {}},
        {R"({"transaction_date":"2024-05-10 09:00:00","pay_term_number":0.5})", {2024, 5, 10}},
        {R"({"transaction_date":"2024-05-10","pay_term_number":null,"pay_term_type":"days"})", {}},
        {R"({"transaction_date":"2024-05-10","pay_term_type":"days"})", {}},
        {R"({"transaction_date":"2024-05-10","pay_term_number":"x"})", {}},
        {R"({"pay_term_number":5})", {}},
        {R"({"transaction_date":"10/05/2024","pay_term_number":5})", {}},
        {R"({"transaction_date":"2024-05-10","pay_term_number":1e300})", {}},
    };
    for (const Case& c : cases) {
        const auto due = dueDate(J(c.record).as_object());
        if (!c.due.isValid()) {
            EXPECT_FALSE(due) << c.record;
            continue;
        }
        ASSERT_TRUE(due) << c.record;
        EXPECT_EQ(due->date(), c.due) << c.record;
        EXPECT_EQ(due->time(), QTime(0, 0)) << c.record;
        // A midnight in UTC would pass the date and time checks above, so the zone is checked too.
        EXPECT_EQ(due->timeSpec(), Qt::LocalTime);
    }
}

TEST(PurchasesLocal, DueDateIsLocalMidnightAcrossClockChanges) {
    inZone("America/New_York", [] {
        // Autumn: the day before the change has 25 hours; counting hours would land on 23:00.
        const auto due =
            dueDate(J(R"({"transaction_date":"2024-11-01 18:00:00","pay_term_number":5})").as_object());
        ASSERT_TRUE(due);
        EXPECT_EQ(due->date(), QDate(2024, 11, 6));
        EXPECT_EQ(due->time(), QTime(0, 0));
        // 10 March 2024 is the day the clocks go forward there, at 02:00, so its midnight still
        // exists and must be returned.
        const auto spring =
            dueDate(J(R"({"transaction_date":"2024-02-10","pay_term_number":1,"pay_term_type":"months"})")
                        .as_object());
        ASSERT_TRUE(spring);
        EXPECT_EQ(spring->date(), QDate(2024, 3, 10));
        EXPECT_EQ(spring->time(), QTime(0, 0));
    });
    inZone("America/Santiago", [] {
        // 8 September 2024 starts at 01:00 there: midnight does not exist.
        const auto due = dueDate(J(R"({"transaction_date":"2024-09-01","pay_term_number":7})").as_object());
        // The result must be the first moment that exists on the due day, 01:00, and not slip back
        // to the evening of 7 September.
        ASSERT_TRUE(due);
        EXPECT_EQ(due->date(), QDate(2024, 9, 8));
        EXPECT_EQ(due->time(), QTime(1, 0));
    });
}

TEST(PurchasesLocal, RecordsReadTheServersLooseTypes) {
    const Purchase p(J(R"({"id":"40","final_total":"1,234.50","pay_term_number":"2","pay_term_type":"months",
        "transaction_date":"2024-01-31 00:00:00","contact":null,"purchase_lines":"none"})"));
    EXPECT_EQ(p.id(), 40);
    EXPECT_EQ(p.finalTotal(), 1); // toNum reads the leading number only
    EXPECT_TRUE(p.contact().raw().empty());
    EXPECT_TRUE(p.purchaseLines().empty());
    // 31 January plus two months is 31 March, which exists, so nothing runs over. The term was
    // sent as the text "2".
    EXPECT_EQ(dueDate(p)->date(), QDate(2024, 3, 31));

    const Expense e(J(R"({"id":1,"expense_for":null})"));
    EXPECT_FALSE(e.expenseFor());
}

} // namespace
