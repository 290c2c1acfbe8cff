/*
 * Runs the sales calls against a scripted server and an outbox, then feeds the answer parser
 * directly. The SalesTest cases script an answer, wait for the call and compare the recorded
 * request, the returned record and the queue. Three outcomes are kept apart: an accepted write, a
 * refused one that throws and is not queued, and one without a usable answer, which is queued
 * under the idempotency key it was sent with. The SellParsing cases need no server and end with
 * seeded random answers, where the parser is compared with a second statement of the refusal rule.
 */
#include "lib/connectivity.h"
#include "lib/erp/sales.h"
#include "lib/errors.h"
#include "lib/outbox.h"
#include "offline_fixture.h"

#include <QUuid>
#include <random>

using namespace vdr;
using namespace vdr::test;

namespace {

// Each case starts signed in, with a server that confirms any request as sale 31; a test that
// needs another answer replaces the script.
class SalesTest : public OfflineTest {
protected:
    // The base class sets up first because the server scripted here is inherited from it.
    void SetUp() override {
        OfflineTest::SetUp();
        signIn();
        answerWith(200, R"({"data":{"id":31}})");
    }

    // The script runs after this method has returned, so it holds copies of the status and body;
    // references to the parameters would dangle.
    void answerWith(int status, QByteArray body) {
        server.setScript(
            [status, body](const RecordedRequest&) { return ScriptedReply::json(status, body); });
    }
    void dropConnections() {
        server.setScript([](const RecordedRequest&) { return noAnswer(); });
    }

    // Valid only once a request has been recorded, since back() on an empty list is undefined.
    // Tests that expect no request check requests() instead.
    const RecordedRequest& last() const { return server.requests().back(); }
    std::vector<OutboxItem> queued() { return wait(outbox().all()); }

    // The payment settles the sale exactly: 1.5 × 12.5 = 18.75. Status and idempotency key stay
    // unset so that tests can see what the calls fill in themselves.
    static SellInput sale() {
        SellInput s;
        s.location_id = 2;
        s.contact_id = 1;
        s.transaction_date = QStringLiteral("2026-03-01 10:15:00");
        // In order: product, variation, quantity and unit price, as the request bodies below show.
        s.products = {{11, 12, 1.5, 12.5}};
        s.payments = std::vector<SellPaymentLine>{{18.75, "cash", std::nullopt}};
        return s;
    }
};

// Pins method, path, query order and body text for each call, since the comparison is made on raw
// bytes and not on parsed JSON.
TEST_F(SalesTest, EachOperationSpeaksItsWireFormat) {
    struct Case {
        const char* name;
        std::function<void()> call;
        QByteArray method;
        QByteArray target;
        const char* body; // exact text, or null for none
    };
    SellQuery query;
    query.location_id = 2;
    query.payment_status = QStringLiteral("due");
    query.start_date = QStringLiteral("2026-03-01");
    query.end_date = QStringLiteral("2026-03-31");
    query.per_page = 50;
    query.order_by_date = QStringLiteral("desc");
    SellInput held = sale();
    held.status = QStringLiteral("draft");
    held.is_suspend = 1;
    held.sale_note = QStringLiteral("mesa 4");
    // An optional inside an optional: the outer one is set and the inner one empty, which is sent
    // as null. Left unset, as in sale(), the member is missing from the body altogether.
    held.commission_agent = std::optional<qint64>();
    held.idempotency_key = "key-1";
    // The account uses the same set-but-empty form and appears as "account_id":null in the
    // expected body.
    PaymentInput payment{10.5, "card", std::optional<qint64>(), std::string("pay-1")};

    // createSell wraps the sale in a "sells" list, while updateSell sends the bare record, without
    // location_id and with status "final" although sale() sets none. Unset filters leave no trace
    // in a query: listSells() asks for the plain path.
    const Case cases[] = {
        {"listSells", [&] { wait(listSells(query)); }, "GET",
         "/connector/api/"
         "sell?location_id=2&payment_status=due&start_date=2026-03-01&end_date=2026-03-31&per_page=50&"
         "order_by_date=desc",
         nullptr},
        {"listSells all", [] { wait(listSells()); }, "GET", "/connector/api/sell", nullptr},
        {"getSellById", [] { wait(getSellById(7)); }, "GET", "/connector/api/sell/7", nullptr},
        {"listHeldSales", [] { wait(listHeldSales(3)); }, "GET",
         "/connector/api/sell?status=draft&location_id=3&per_page=100&order_by_date=desc", nullptr},
        {"createSell", [&] { wait(createSell(held)); }, "POST", "/connector/api/sell",
         R"({"sells":[{"location_id":2,"contact_id":1,"transaction_date":"2026-03-01 10:15:00","status":"draft",)"
         R"("is_suspend":1,"sale_note":"mesa 4","commission_agent":null,"idempotency_key":"key-1",)"
         R"("products":[{"product_id":11,"variation_id":12,"quantity":1.5,"unit_price":12.5}],)"
         R"("payments":[{"amount":18.75,"method":"cash"}]}]})"},
        {"updateSell", [&] { wait(updateSell(9, sale())); }, "PUT", "/connector/api/sell/9",
         R"({"contact_id":1,"transaction_date":"2026-03-01 10:15:00","status":"final",)"
         R"("products":[{"product_id":11,"variation_id":12,"quantity":1.5,"unit_price":12.5}],)"
         R"("payments":[{"amount":18.75,"method":"cash"}]})"},
        {"attachSaleToRegister", [] { wait(attachSaleToRegister(9)); }, "POST",
         "/api/pos/sell/9/attach-register", "{}"},
        {"addTransactionPayment", [&] { wait(addTransactionPayment(5, payment)); }, "POST",
         "/connector/api/transaction/5/payment",
         R"({"amount":10.5,"method":"card","account_id":null,"idempotency_key":"pay-1"})"},
        {"getPaymentMethods", [] { wait(getPaymentMethods()); }, "GET", "/connector/api/payment-methods",
         nullptr},
        {"openCashRegister",
         [] {
             // The caller gives location 1 and amount 100; the status "open" in the body comes
             // from the call.
             wait(openCashRegister({1, 100}));
         },
         "POST", "/connector/api/cash-register", R"({"status":"open","location_id":1,"initial_amount":100})"},
        {"closeCashRegister", [] { wait(closeCashRegister(4, 250.75)); }, "POST",
         "/api/pos/cash-register/4/close", R"({"closing_amount":250.75})"},
        {"getProfitLoss", [] { wait(getProfitLoss("2026-03-01", "2026-03-31")); }, "GET",
         "/connector/api/profit-loss-report?start_date=2026-03-01&end_date=2026-03-31", nullptr},
        {"getProfitLoss at a location", [] { wait(getProfitLoss("2026-03-01", "2026-03-31", 2)); }, "GET",
         "/connector/api/profit-loss-report?start_date=2026-03-01&end_date=2026-03-31&location_id=2",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows must not count towards the single request expected from this one.
        server.clearRequests();
        // One answer serves all rows, because here the request is checked and not the result.
        answerWith(200, R"({"data":{"id":31,"final_total":"10","total_paid":"0"}})");
        c.call();
        // Fatal, as last() needs a request to look at.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(last().method, c.method);
        EXPECT_EQ(last().target, c.target);
        if (c.body)
            EXPECT_EQ(last().body, QByteArray(c.body));
        else
            EXPECT_TRUE(last().body.isEmpty());
        EXPECT_EQ(last().header("authorization"), "Bearer tok-1");
    }
    // With the server answering, none of the writes above may leave a copy in the outbox, or it
    // would be sent a second time.
    EXPECT_TRUE(queued().empty());
}

TEST_F(SalesTest, ListsDropQuotationsAndHeldSalesKeepOnlySuspendedDrafts) {
    // The quotation marks come in several spellings: the flag as text "1", and sub_status in any
    // letter case. A null sub_status or a flag of 0 marks nothing, so 3 and 5 remain.
    answerWith(200,
               R"({"data":[{"id":1,"is_quotation":"1"},{"id":2,"sub_status":"Proforma"},)"
               R"({"id":3,"sub_status":null},{"id":4,"is_quotation":0,"sub_status":"QUOTATION"},{"id":5}]})");
    std::vector<qint64> ids;
    for (const Sell& s : wait(listSells()))
        ids.push_back(*s.id());
    EXPECT_EQ(ids, (std::vector<qint64>{3, 5}));

    // An answer without data is an empty list, not an error.
    answerWith(200, R"({"current_page":1})");
    EXPECT_TRUE(wait(listSells()).empty());

    answerWith(
        200,
        R"({"data":[{"id":1,"is_suspend":0},{"id":2,"is_suspend":"1"},{"id":3,"is_suspend":1},{"id":4}]})");
    // The request asks for drafts, but the choice of suspended ones is made on the client: flags
    // "1" and 1 pass, 0 and a missing flag do not.
    ids.clear();
    for (const Sell& s : wait(listHeldSales(3)))
        ids.push_back(*s.id());
    EXPECT_EQ(ids, (std::vector<qint64>{2, 3}));
}

// Numbers may arrive as text, so "40", "125.50" and "2" have to read as numbers.
TEST_F(SalesTest, RecordsReadTheServersLooseTypesAndKeepTheRest) {
    answerWith(200, R"({"data":{"id":"40","transaction_date":"2026-03-01 10:00:00","final_total":"125.50",)"
                    R"("contact":{"name":"Ana","extra":1},"sell_lines":[{"product_id":1,"variation_id":"2",)"
                    R"("quantity":"1.5","unit_price_inc_tax":"10"}],"pay_term_number":"30","custom":"x"}})");
    const Sell s = wait(getSellById(40));
    EXPECT_EQ(s.id(), 40);
    EXPECT_DOUBLE_EQ(s.finalTotal(), 125.5);
    EXPECT_EQ(s.contact().textOr("name"), QStringLiteral("Ana"));
    ASSERT_EQ(s.sellLines().size(), 1u);
    EXPECT_EQ(s.sellLines()[0].variationId(), 2);
    EXPECT_DOUBLE_EQ(s.sellLines()[0].quantity(), 1.5);
    // A price that was not sent stays empty; reading it as 0 would look like a free item.
    EXPECT_FALSE(s.sellLines()[0].unitPrice());
    EXPECT_EQ(s.sellLines()[0].unitPriceIncTax(), 10);
    EXPECT_EQ(s.payTermNumber(), 30);
    // Members without an accessor are kept and can still be read by name.
    EXPECT_EQ(s.textOr("custom"), QStringLiteral("x"));

    answerWith(200,
               R"({"data":{"total_sell":"1000.10","net_profit":-5,"gross_profit_label":"Bruta","other":7}})");
    const ProfitLoss pl = wait(getProfitLoss("2026-03-01", "2026-03-31")).value();
    EXPECT_DOUBLE_EQ(pl.totalSell(), 1000.1);
    EXPECT_DOUBLE_EQ(pl.netProfit(), -5);
    // A missing total reads as 0 inside a record that exists. The loop below covers the other
    // case, no record at all, which gives an empty optional so that it is not mistaken for a
    // period of zeros.
    EXPECT_DOUBLE_EQ(pl.totalExpense(), 0);
    EXPECT_EQ(pl.grossProfitLabel(), QStringLiteral("Bruta"));
    EXPECT_TRUE(pl.has("other"));
    for (const char* noRecord : {"{}", R"({"data":null})", R"({"data":[]})"}) {
        answerWith(200, noRecord);
        EXPECT_FALSE(wait(getProfitLoss("2026-03-01", "2026-03-31")).has_value()) << noRecord;
    }
}

// Unlike a sale, this record keeps just the members it knows: "secret" and the line's "note" are
// gone. The balance is 100.00 − 40 = 60.
TEST_F(SalesTest, PaymentInfoIsCheckedBeforeUse) {
    answerWith(200, R"({"data":{"id":5,"final_total":"100.00","total_paid":40,"payment_status":"partial",)"
                    R"("payment_lines":[{"amount":"40","method":"cash","note":"x"}],"secret":1}})");
    const PaymentInfo info = wait(getTransactionPayment(5));
    EXPECT_DOUBLE_EQ(info.balanceDue(), 60);
    EXPECT_FALSE(info.has("secret"));
    ASSERT_EQ(info.paymentLines().size(), 1u);
    EXPECT_FALSE(info.paymentLines()[0].has("note"));

    // total_paid is missing. Taking it as 0 would present the full 100.00 as owed, so the call
    // fails and logs instead.
    answerWith(200, R"({"data":{"id":5,"final_total":"100.00"}})");
    const auto failure = failureOf(getTransactionPayment(5));
    // Rethrowing a null exception pointer is undefined, hence the fatal check first.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Respuesta inválida del servidor (payment-info).");
    }
    EXPECT_EQ(logsOf(QStringLiteral("payment-info")).size(), 1);
}

TEST_F(SalesTest, ASaleMadeWhileTheServerIsKnownDownIsQueuedWithoutARequest) {
    // Stands for the register open on this device, at the same location 2 that sale() uses.
    wait(secureStore().set("pos_open_register", json::value{{"id", 8}, {"locationId", 2}}));
    // From here the server counts as unreachable, so createSell goes straight to the outbox
    // without trying.
    useConnectivity().markDown();
    const Sell result = wait(createSell(sale()));
    EXPECT_TRUE(server.requests().empty());
    const auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    // A queued sale borrows its outbox row's id with the sign turned, so row 4 would give sale −4
    // and cannot collide with a positive server id.
    EXPECT_EQ(result.id(), -items[0].id);
    EXPECT_TRUE(result.isOffline());
    EXPECT_EQ(items[0].kind, "sell");
    EXPECT_EQ(items[0].tenant, std::optional<std::string>("demo"));
    EXPECT_TRUE(items[0].meta.empty());
    const json::value& sell = items[0].payload.at("sells").at(0);
    const std::string key = std::string(sell.at("idempotency_key").as_string());
    // sale() gave no key, so the queued payload must carry a generated one, a random (version 4)
    // UUID. It is stored with the sale so that a replay sends the same key.
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(key)).version(), QUuid::Random);
    EXPECT_EQ(sell.at("location_id"), json::value(2));
    EXPECT_EQ(items[0].registerId, std::optional<qint64>(8)); // the register open on this device
}

TEST_F(SalesTest, ASaleThatFindsNoConnectionIsQueuedWithTheKeyItWasSentWith) {
    dropConnections();
    SellInput s = sale();
    s.idempotency_key = "given-key";
    const Sell result = wait(createSell(s));
    EXPECT_TRUE(result.isOffline());
    // (Qt's HTTP layer may send a request again once when the connection closes unanswered.)
    ASSERT_GE(server.requests().size(), 1u);
    // The first body is the reference: any resend and the queued payload must equal it, key
    // included. With a new key the server could not recognise the replay as the same sale.
    const json::value sent = parsed(server.requests()[0].body);
    for (const auto& r : server.requests())
        EXPECT_EQ(parsed(r.body), sent);
    const auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].payload, sent);
    EXPECT_EQ(sent.at("sells").at(0).at("idempotency_key"), json::value("given-key"));
}

// The three answers are an HTML page, an empty body and valid JSON that is just a string; all have
// status 200.
TEST_F(SalesTest, AnAnswerThatIsNotTheErpsQueuesTheSaleOrPaymentWithItsKey) {
    // A proxy's maintenance page with a success status, or nothing at all, says nothing about
    // whether the write happened: it is kept, with the key it was sent with, for the replay.
    ScriptedReply page{200, "<html><body>En mantenimiento</body></html>"};
    page.contentType = "text/html";
    const ScriptedReply replies[] = {page, ScriptedReply::json(200, ""), ScriptedReply::json(200, R"("ok")")};
    int round = 0;
    for (const ScriptedReply& reply : replies) {
        SCOPED_TRACE(reply.body.constData());
        server.setScript([reply](const RecordedRequest&) { return reply; });
        SellInput s = sale();
        s.idempotency_key = "sale-" + std::to_string(round);
        const Sell result = wait(createSell(s));
        EXPECT_TRUE(result.isOffline());
        // parseSellResult on its own takes "ok" as an unconfirmed sale, as SellParsing shows.
        // createSell has to queue before it gets that far.
        EXPECT_FALSE(result.isUnconfirmed());
        const json::value payment =
            wait(addTransactionPayment(5, PaymentInput{10, "cash", {}, "pay-" + std::to_string(round)}));
        EXPECT_EQ(payment, json::value({{"_offline", true}}));

        const auto items = queued();
        // Each round adds a sale and then a payment. In round 1 the queue holds four items, with
        // the sale at index 2 and its payment at index 3.
        ASSERT_EQ(items.size(), std::size_t(2 * (round + 1)));
        EXPECT_EQ(result.id(), -items[2 * round].id);
        EXPECT_EQ(items[2 * round].payload.at("sells").at(0).at("idempotency_key"),
                  json::value(json::string(*s.idempotency_key)));
        EXPECT_EQ(items[2 * round + 1].payload.at("idempotency_key"),
                  json::value(json::string("pay-" + std::to_string(round))));
        ++round;
    }
}

// A refusal inside a 200 answer is raised as status 400, while a 422 keeps its own status and
// gives the first field message as its text. Queueing either would replay a sale the server has
// already turned down.
TEST_F(SalesTest, ARefusedSaleIsNeverQueued) {
    struct Case {
        int status;
        QByteArray body;
        int expectedStatus;
        std::string message;
    };
    const Case cases[] = {
        {200, R"([{"error":{"message":"Stock insuficiente"}}])", 400, "Stock insuficiente"},
        {200, R"({"data":[{"error":{"message":"Sin caja abierta"}}]})", 400, "Sin caja abierta"},
        {422, R"({"errors":{"products":["Sin productos"]}})", 422, "Sin productos"},
    };
    for (const Case& c : cases) {
        answerWith(c.status, c.body);
        const auto failure = failureOf(createSell(sale()));
        try {
            std::rethrow_exception(failure);
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), c.expectedStatus);
            EXPECT_EQ(e.message(), c.message);
        } catch (...) {
            // Catches any other exception type, so the row fails with its body named and the loop
            // goes on.
            ADD_FAILURE() << "not an ApiError for " << c.body.constData();
        }
    }
    EXPECT_TRUE(queued().empty());
}

// An update that finds no connection throws OfflineError and leaves nothing in the outbox, so the
// caller has to try again. Its body has no idempotency key either.
TEST_F(SalesTest, FinishingAHeldSaleHasNoOfflinePath) {
    dropConnections();
    const auto failure = failureOf(updateSell(9, sale()));
    EXPECT_THROW(std::rethrow_exception(failure), OfflineError);
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(member(parsed(last().body), "idempotency_key"));

    // As with a new sale, status 200 with an error record is a failure and not a finished sale.
    answerWith(200, R"([{"error":{"message":"Ya finalizada"}}])");
    EXPECT_THROW(std::rethrow_exception(failureOf(updateSell(9, sale()))), ApiError);
    answerWith(200, R"({"data":{"id":9,"status":"final"}})");
    EXPECT_EQ(wait(updateSell(9, sale())).id(), 9);
}

TEST_F(SalesTest, PaymentsCarryAKeyOnlineAndQueuedAndQueueWhenTheServerCannotBeReached) {
    answerWith(200, R"({"data":{"id":5,"total_paid":"10"}})");
    const json::value online = wait(addTransactionPayment(5, PaymentInput{10, "cash", {}, {}}));
    EXPECT_EQ(online, parseJson(R"({"data":{"id":5,"total_paid":"10"}})").value()); // as it came
    // The input had no key, so one was added before sending.
    EXPECT_TRUE(member(parsed(last().body), "idempotency_key"));

    dropConnections();
    const json::value offline = wait(addTransactionPayment(6, PaymentInput{20, "card", {}, {}}));
    EXPECT_EQ(offline, json::value({{"_offline", true}}));
    // Counted here and not assumed to be two, because a dropped connection may make Qt repeat a
    // request.
    const std::size_t sent = server.requests().size();
    useConnectivity().markDown();
    wait(addTransactionPayment(7, PaymentInput{30, "cash", {}, std::string("mine")}));
    EXPECT_EQ(server.requests().size(), sent); // known offline: no request

    const auto items = queued();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, "payment");
    // The transaction id is part of the path and not of the body, so the outbox must store it
    // beside the payload for the replay to find its address.
    EXPECT_EQ(items[0].meta, (json::object{{"transactionId", 6}}));
    // The last recorded request still belongs to payment 6, since payment 7 was queued without
    // one.
    EXPECT_EQ(items[0].payload, parsed(last().body)); // the very body that could not be sent
    EXPECT_EQ(items[1].meta, (json::object{{"transactionId", 7}}));
    EXPECT_EQ(items[1].payload.at("idempotency_key"), json::value("mine"));
    // An account left unset is omitted, in contrast to the explicit null in the wire format test.
    EXPECT_FALSE(items[1].payload.as_object().contains("account_id"));
}

// The id may sit at the top, in data, in transaction or in the first element of a list, as a
// number or as text with spaces. A null id lets the search go on to transaction. Zero, negative,
// partly numeric and boolean ids count as none.
TEST(SellParsing, ReadsEveryAnswerShape) {
    struct Case {
        const char* answer;
        std::optional<double> id; // nothing: unconfirmed
    };
    const Case cases[] = {
        {R"({"data":{"id":55}})", 55},
        {R"({"transaction":{"id":"56"}})", 56},
        {R"([{"id":57,"invoice_no":"A-1"}])", 57},
        {R"({"data":[{"id":58}]})", 58},
        {R"({"id":" 59 "})", 59},
        {R"({"id":null,"transaction":{"id":60}})", 60},
        {R"({"id":0})", std::nullopt},
        {R"({"id":-3})", std::nullopt},
        {R"({"id":"12a"})", std::nullopt},
        {R"({"id":true})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
        {R"("ok")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const json::value answer = parseJson(c.answer).value();
        EXPECT_EQ(findSellId(answer), c.id);
        // Emptied for each row so that the single entry expected below comes from this answer.
        logger().clear();
        const Sell s = parseSellResult(answer);
        if (c.id) {
            EXPECT_EQ(s.id(), qint64(*c.id));
            EXPECT_FALSE(s.isUnconfirmed());
        } else {
            // An answer without an id is neither a success nor a refusal: the sale may exist on
            // the server. It is marked unconfirmed, given no invented id, and logged with the
            // whole answer so that it can be traced.
            EXPECT_TRUE(s.isUnconfirmed());
            EXPECT_FALSE(s.has("id"));
            ASSERT_EQ(logger().entries().size(), 1);
            EXPECT_EQ(logger().entries()[0].scope, QStringLiteral("sell.parse"));
            EXPECT_EQ(logger().entries()[0].message,
                      QStringLiteral("Venta 2xx sin id reconocible en la respuesta"));
            EXPECT_EQ(*logger().entries()[0].data, answer);
        }
    }
    // The confirmed record keeps the server's members.
    EXPECT_EQ(parseSellResult(parseJson(R"([{"id":"57","invoice_no":"A-1"}])").value()).textOr("invoice_no"),
              QStringLiteral("A-1"));
}

// The error outranks any id beside it: the first text also has id 3 and the last one transaction
// 9, and neither may pass as a sale.
TEST(SellParsing, RefusalsThrowWithTheServersMessage) {
    for (const char* text : {R"([{"error":{"message":"Stock insuficiente"},"id":3}])",
                             R"({"data":{"error":{"message":"Stock insuficiente"}}})",
                             R"({"data":[{"error":{"message":"Stock insuficiente"}}]})",
                             R"({"error":{"message":"Stock insuficiente"},"transaction":{"id":9}})"}) {
        SCOPED_TRACE(text);
        try {
            parseSellResult(parseJson(text).value());
            ADD_FAILURE() << "taken as sent";
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), 400);
            EXPECT_EQ(e.message(), "Stock insuficiente");
            // The exception carries the record that holds the error, even where the answer wraps
            // it in a list or in data.
            EXPECT_TRUE(member(e.body(), "error"));
        }
    }
}

// A sale is real unless something marks it as a quotation or proforma, so even null passes.
TEST(SellParsing, IsRealSaleAndKeys) {
    EXPECT_FALSE(isRealSale(json::value{{"is_quotation", 1}}));
    EXPECT_FALSE(isRealSale(json::value{{"sub_status", "proforma"}}));
    EXPECT_TRUE(isRealSale(json::value{{"is_quotation", "0"}, {"sub_status", "final"}}));
    EXPECT_TRUE(isRealSale(json::value(nullptr)));
    const std::string a = newIdempotencyKey(), b = newIdempotencyKey();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 36u);
    // A UUID in its 36-character form has its version digit at index 14; 4 means random.
    EXPECT_EQ(a[14], '4');
}

// Whether an answer refuses the sale, by the rule the server and client agree on: the first
// record (or, for a list in `data`, its first element) carries error.message as non-empty text.
bool refuses(const json::value& answer) {
    // Null pointers pass through, so a missing error or message simply means no. An empty message
    // or one that is not text does not count as a refusal.
    auto carries = [](const json::value* r) {
        const json::value* e = r ? member(*r, "error") : nullptr;
        const json::value* m = e ? member(*e, "message") : nullptr;
        return m && m->is_string() && !m->get_string().empty();
    };
    // When data is present, it alone is examined: {"data":{"id":1},"error":{"message":"x"}} is not
    // a refusal by this rule. An empty list leaves no record to look at.
    const json::value* first = nullptr;
    if (answer.is_array())
        first = answer.get_array().empty() ? nullptr : &answer.get_array()[0];
    else if (const json::value* d = member(answer, "data"))
        first = d;
    else
        first = &answer;
    if (carries(first))
        return true;
    // One more level is opened, which covers {"data":[{"error":...}]}: there the first record is
    // itself a list, and its first element is tested.
    return first && first->is_array() && !first->get_array().empty() && carries(&first->get_array()[0]);
}

json::value randomValue(std::mt19937& rng, int depth);

// Favours values that trip up id parsing: text that is nearly a number, "1e400" beyond the range
// of a double, and below it 1e300 and the largest unsigned 64-bit number, neither of which fits a
// qint64.
json::value randomScalar(std::mt19937& rng) {
    static const char* texts[] = {"",      "1",  " 7 ",  "abc", "Stock insuficiente",
                                  "1e400", "-2", "0x10", "NaN", "12.5"};
    switch (rng() % 7) {
    case 0:
        return nullptr;
    case 1:
        return bool(rng() % 2);
    case 2:
        return std::int64_t(int(rng() % 2001) - 1000);
    case 3:
        return double(rng() % 100000) / 7.0 - 50;
    case 4:
        return 1e300;
    case 5:
        return std::uint64_t(18446744073709551615ull);
    default:
        return texts[rng() % std::size(texts)];
    }
}

// Each level lowers depth by one and depth 0 gives a scalar, so the recursion ends. The keys are
// the ones the parser meets, which makes it likely that random objects resemble real answers.
json::value randomValue(std::mt19937& rng, int depth) {
    static const char* keys[] = {"id", "data", "error", "message", "transaction", "sells", "invoice_no"};
    if (depth <= 0 || rng() % 3 == 0)
        return randomScalar(rng);
    if (rng() % 2) {
        json::array a;
        for (unsigned n = rng() % 3; n > 0; --n)
            a.push_back(randomValue(rng, depth - 1));
        return a;
    }
    json::object o;
    // Up to three draws, but a key drawn twice overwrites its first value, so the object may end
    // up smaller.
    for (unsigned n = rng() % 4; n > 0; --n)
        o[keys[rng() % std::size(keys)]] = randomValue(rng, depth - 1);
    return o;
}

// Changes one place of the answer: a member replaced, removed or added, a value wrapped in a list
// or in `data`.
void mutate(json::value& v, std::mt19937& rng, int depth = 0) {
    static const char* keys[] = {"id", "data", "error", "message", "transaction"};
    // Half of the time the change moves down into one random member, otherwise it happens here.
    // The depth limit of 6 bounds the descent, and an empty object has no member to choose, which
    // would make the remainder a division by zero.
    if (json::object* o = v.if_object(); o && !o->empty() && depth < 6 && rng() % 2) {
        auto it = o->begin() + std::ptrdiff_t(rng() % o->size());
        mutate(it->value(), rng, depth + 1);
        return;
    }
    if (json::array* a = v.if_array(); a && !a->empty() && depth < 6 && rng() % 2) {
        mutate((*a)[rng() % a->size()], rng, depth + 1);
        return;
    }
    switch (rng() % 5) {
    case 0:
        v = randomValue(rng, 3);
        break;
    case 1:
        // The new list holds a copy of v before v is overwritten, so the old value survives inside
        // it.
        v = json::array{v};
        break;
    case 2:
        v = json::object{{"data", v}};
        break;
    case 3:
        // A value that is not an object, or is an empty one, stays unchanged, so a mutation may do
        // nothing.
        if (json::object* o = v.if_object(); o && !o->empty())
            o->erase(o->begin() + std::ptrdiff_t(rng() % o->size()));
        break;
    default:
        // The key may already be present, in which case its value is replaced and nothing is
        // added.
        if (json::object* o = v.if_object())
            (*o)[keys[rng() % std::size(keys)]] = randomValue(rng, 2);
        else
            v = randomScalar(rng);
    }
}

TEST(SellParsing, MutatedAnswersNeverCrashAndARefusalIsNeverTakenAsSent) {
    const char* seeds[] = {
        R"({"data":{"id":55,"invoice_no":"A-1"}})",
        R"([{"error":{"message":"Stock insuficiente"}}])",
        R"({"data":[{"error":{"message":"Sin stock"}}]})",
        R"({"transaction":{"id":"56"}})",
        R"([{"id":57}])",
        R"({"id":1,"error":{"message":"x"}})",
    };
    // With a fixed seed, mt19937 yields the same numbers on each run, so a failing answer comes up
    // again in the same round.
    std::mt19937 rng(20260301);
    int refused = 0, confirmed = 0;
    for (int round = 0; round < 4000; ++round) {
        json::value answer = parseJson(seeds[round % std::size(seeds)]).value();
        // One to four changes, each applied to the result of the one before; the six seeds take
        // turns.
        for (unsigned n = 1 + rng() % 4; n > 0; --n)
            mutate(answer, rng);
        // A round trip through text, as answers arrive.
        answer = parseJson(toJsonText(answer)).value_or(json::value("not json"));
        // The verdict is computed on the answer after the round trip, the same value the parser
        // receives. Text that cannot be read back is replaced by a plain string, which is no
        // refusal.
        const bool shouldRefuse = refuses(answer);
        try {
            const Sell s = parseSellResult(answer);
            // Returning at all means the parser saw no refusal, so the rule above must agree. The
            // catch block checks the opposite direction.
            EXPECT_FALSE(shouldRefuse) << toJsonText(answer);
            // Unconfirmed results are allowed and not counted; a confirmed one must rest on an id
            // above zero.
            if (!s.isUnconfirmed()) {
                ++confirmed;
                const auto id = findSellId(answer);
                ASSERT_TRUE(id) << toJsonText(answer);
                EXPECT_GT(*id, 0);
            }
        } catch (const ApiError& e) {
            ++refused;
            EXPECT_TRUE(shouldRefuse) << toJsonText(answer);
            EXPECT_EQ(e.status(), 400);
            EXPECT_FALSE(e.message().empty());
        }
    }
    // Unconfirmed rounds write log entries, which are removed so that they do not stay for later
    // tests.
    logger().clear();
    // The mutations reach every outcome.
    EXPECT_GT(refused, 100);
    // Without these minimums the test would still pass if the mutations destroyed every id or
    // every error, and the checks above would then have proved nothing.
    EXPECT_GT(confirmed, 100);
}

} // namespace
