/*
 * Runs Checkout and PosSaleModel against in-memory services and checks what was sent, what the
 * cashier is told and what becomes of the ticket. World supplies those services: its fields script
 * the answers of server, terminal and printer, and its vectors record the requests in order. The
 * fixture fills a ticket worth 18.00, each test sets World's fields before it calls the checkout,
 * and awaitTask runs the returned coroutine to its end. A request is noted before its scripted
 * failure is thrown, so the counts are attempts, not successes. Printing is the exception: it
 * notes successful prints only, and the tests poll for them because a charge can return before its
 * receipt is printed.
 */
#include "features/pos/checkout.h"
#include "features/pos/sale_model.h"
#include "lib/errors.h"
#include "lib/logger.h"
#include "support/await_task.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

constexpr qint64 kLocation = 1;

// The text must parse as an amount, because the result is dereferenced without a check. It is
// meant for literals such as "18.13".
Money q(const char* text) {
    return *parseAmount(QString::fromLatin1(text));
}

// Builds the nested shape Product reads: one product holding one variation group with a single
// row. The variation id is separate from the product id (water is product 1, variation 10), and it
// is the variation id that changeQty, removeLine and the sent lines use. With enable_stock 0 and
// no location details, the tests can add it although productStock answers with an empty list.
Product product(qint64 id, const char* name, qint64 variation, const char* price) {
    json::object row{
        {"id", variation}, {"sell_price_inc_tax", price}, {"variation_location_details", json::array{}}};
    return Product(
        json::object{{"id", id},
                     {"name", name},
                     {"enable_stock", 0},
                     {"product_variations", json::array{json::object{{"variations", json::array{row}}}}}});
}

Contact customer(qint64 id, const char* name) {
    return Contact(json::object{{"id", id}, {"name", name}});
}

// The world around the checkout: what the server answers, the terminal, the printer, and what
// each of them was asked.
struct World {
    // One value per way that creating a sale can end. The first three return a Sell that differs
    // in its id and marks; the last three throw. ServerError stands apart from Refused because a
    // 502 leaves open whether the sale was committed.
    enum class Sale { Online, Queued, Unconfirmed, Refused, ServerError, Unreachable };
    Sale sale = Sale::Online;
    // A value above zero makes create suspend, which leaves the checkout in mid-charge while a
    // test acts on the ticket.
    int saleDelayMs = 0;
    // Bodies of the new sales, failed attempts included, so a retry after a refusal shows up as a
    // second entry and its key can be compared with the first.
    std::vector<SellInput> created;
    std::vector<std::pair<qint64, SellInput>> updated;
    // Ids of the held sales that were read, including reads that got no answer.
    std::vector<qint64> read;
    std::optional<json::object> held; // what reading the held sale answers; none: unreachable
    int readsFailing = 0;             // the next reads of the held sale get no answer
    bool updateLosesAnswer = false;   // finishing commits (the sale turns final) but the answer is lost
    int readsLostAfterCommit = 0;     // then, so many reads of it get no answer either
    std::function<void()> onCharge;   // what happens elsewhere while the terminal charges
    std::vector<std::optional<json::object>> kept; // what the checkout kept on the device, in order
    // The last document given to keepCharge, which keptCharge hands back. It outlives a single
    // Checkout, so a second one built on the same World finds it as it would after a restart.
    std::optional<json::object> keptOnDevice;
    std::vector<qint64> attached;
    std::vector<ChargeRequest> charges;
    json::value chargeAnswer = json::object{{"success", true}, {"id", "ch_1"}};
    // When set, it is rethrown instead of giving chargeAnswer. OfflineError means that no answer
    // came, while ApiError is an answer from the server; the checkout treats the two differently.
    std::optional<std::exception_ptr> chargeFailure;
    int counts = 0;
    int reservedReads = 0;
    bool autoPrint = true;
    // Any held value makes print throw, even an empty text. Only nullopt lets the printer work.
    std::optional<QString> printFailure;
    std::vector<ReceiptData> printed;
    int keys = 0;

    // The lambdas capture World's address, not its values. Tests can therefore change a field, or
    // assign a whole new World, after the model and checkout were built, and the next call sees
    // it. For the same reason World must outlive both and must not move.
    PosSaleServices saleServices() {
        PosSaleServices s;
        s.productStock = [](StockFilters) -> QCoro::Task<std::vector<ProductStockRow>> {
            co_return {};
        };
        s.serverOffline = [] {
            return false;
        };
        s.reservedStock = [this](qint64) {
            return reserved();
        };
        s.createSell = [](SellInput) -> QCoro::Task<Sell> {
            co_return Sell();
        };
        s.nowMs = [] {
            return qint64(1'000'000);
        };
        s.transactionDate = [] {
            return QStringLiteral("2025-03-15 10:42:00");
        };
        return s;
    }
    // A member coroutine keeps the World pointer and its by-value arguments in its own frame, so a
    // suspended call does not depend on the lambda that started it. The other services that return
    // one of World's coroutines work the same way.
    QCoro::Task<ReservedQuantities> reserved() {
        ++reservedReads;
        co_return ReservedQuantities();
    }

    // Wires every checkout service to World. Dates and the business name are constants so that
    // bodies and receipts can be compared literally, and keys come from a counter so that a test
    // can tell a reused key from a new one.
    CheckoutServices services() {
        CheckoutServices s;
        s.createSell = [this](SellInput in) {
            return create(std::move(in));
        };
        s.updateSell = [this](qint64 id, SellInput in) {
            return update(id, std::move(in));
        };
        s.getSell = [this](qint64 id) {
            return readHeld(id);
        };
        s.attachSaleToRegister = [this](qint64 id) {
            return attach(id);
        };
        s.chargeTerminal = [this](ChargeRequest r) {
            return chargeCard(std::move(r));
        };
        s.location = [](qint64) -> QCoro::Task<std::optional<LocationDetail>> {
            co_return std::nullopt;
        };
        s.terminals = []() -> QCoro::Task<TerminalList> {
            co_return TerminalList();
        };
        s.refreshCount = [this] {
            ++counts;
        };
        s.autoPrint = [this]() -> QCoro::Task<bool> {
            co_return autoPrint;
        };
        s.print = [this](ReceiptData r) {
            return print(std::move(r));
        };
        s.transactionDate = [] {
            return QStringLiteral("2025-03-15 10:42:00");
        };
        s.receiptDate = [] {
            return QStringLiteral("15/3/2025, 10:42:00");
        };
        s.businessName = [] {
            return QStringLiteral("Comercial La Ceiba");
        };
        s.currency = [] {
            return QStringLiteral("Q");
        };
        // Gives key-1, key-2 and so on. A fresh World starts again at key-1, so keys are
        // comparable only between resets.
        s.newKey = [this] {
            return "key-" + std::to_string(++keys);
        };
        // A document stores the charge and nullopt clears it. The whole sequence is kept as well
        // as the latest state.
        s.keepCharge = [this](std::optional<json::object> doc) {
            kept.push_back(doc);
            keptOnDevice = doc;
        };
        s.keptCharge = [this] {
            return keptOnDevice;
        };
        return s;
    }
    // The input is taken by value because the coroutine may sleep before it reads it. Nothing is
    // recorded until the delay is over, so created stays empty while a delayed sale is pending.
    QCoro::Task<Sell> create(SellInput in) {
        if (saleDelayMs)
            co_await QCoro::sleepFor(std::chrono::milliseconds(saleDelayMs));
        created.push_back(in);
        switch (sale) {
        case Sale::Online:
            // The size is read after the push, so the first sale of a World gets id 501 and the
            // second 502.
            co_return Sell(json::object{{"id", 500 + qint64(created.size())}});
        case Sale::Queued:
            // The queued sale does carry an id, but a negative one with the offline mark; the
            // outcome test expects that it is not attached to the register.
            co_return Sell(json::object{{"id", -3}, {"_offline", true}});
        case Sale::Unconfirmed:
            co_return Sell(json::object{{"_unconfirmed", true}});
        case Sale::Refused:
            throw ApiError(400, "Stock insuficiente para Agua");
        case Sale::ServerError:
            throw ApiError(502, "Bad gateway");
        case Sale::Unreachable:
            throw OfflineError();
        }
        co_return Sell();
    }
    // A normal update answers with the id and leaves held as it was. With updateLosesAnswer the
    // commit happens first and the exception follows, so the caller sees a failure although the
    // sale is already final.
    QCoro::Task<Sell> update(qint64 id, SellInput in) {
        updated.emplace_back(id, in);
        if (updateLosesAnswer) {
            // Stores the key that came with the update. That key is what later lets the checkout
            // recognise the final sale as its own.
            finishHeld(in.idempotency_key.value_or(""));
            // Set only now, so that the read made before the update still succeeds and just the
            // following ones are lost.
            readsFailing = readsLostAfterCommit;
            throw OfflineError();
        }
        co_return Sell(json::object{{"id", id}});
    }
    // The held sale turns final under `key` (ours, or another register's).
    void finishHeld(const std::string& key) {
        (*held)["status"] = "final";
        (*held)["is_suspend"] = 0;
        (*held)["idempotency_key"] = key;
    }
    // Reading fails when nothing is held or while readsFailing is positive. With readsFailing at
    // 1, the first call tests 1 > 0 and throws, and the second tests 0 > 0 and answers. The
    // counter then drops below zero, which changes nothing, and a test can set it again at any
    // point.
    QCoro::Task<Sell> readHeld(qint64 id) {
        read.push_back(id);
        if (!held || readsFailing-- > 0)
            throw OfflineError();
        co_return Sell(*held);
    }
    QCoro::Task<> attach(qint64 id) {
        attached.push_back(id);
        co_return;
    }
    // The order matters: the request is noted, then onCharge changes the world, then the failure
    // or answer is given. This puts another register's action between the checkout's first read of
    // the held sale and the terminal's approval.
    QCoro::Task<ChargeResult> chargeCard(ChargeRequest r) {
        charges.push_back(r);
        if (onCharge)
            onCharge();
        if (chargeFailure)
            std::rethrow_exception(*chargeFailure);
        co_return ChargeResult(chargeAnswer);
    }
    // A failed print leaves no entry, so printed holds just the receipts that reached paper.
    QCoro::Task<> print(ReceiptData r) {
        if (printFailure)
            throw std::runtime_error(printFailure->toStdString());
        printed.push_back(std::move(r));
        co_return;
    }
};

// Member order is part of the setup: world is built first because the model and the checkout take
// their services from it, and the model comes before the checkout that refers to it. Both work on
// the same ticket, which is why tests read messages from sale and outcomes from checkout.
class CheckoutTest : public ::testing::Test {
protected:
    World world;
    PosSaleModel sale{kLocation, world.saleServices()};
    Checkout* checkout = new Checkout(sale, {kLocation, QStringLiteral("Central Zona 1")}, world.services());
    Product water = product(1, "Agua", 10, "5.00");
    Product cola = product(2, "Cola", 20, "8.00");

    void SetUp() override {
        // The logger is shared by the whole process, so entries of an earlier test would otherwise
        // satisfy logged().
        logger().clear();
        // The account ids matter beyond the labels: when the checkout adds a card or cash row
        // itself, the row carries 8 or 7 from this list. Cheque has no account, which covers the
        // null case.
        checkout->setMethods({{kCash, QStringLiteral("Efectivo"), 7},
                              {kCard, QStringLiteral("Tarjeta"), 8},
                              {QStringLiteral("cheque"), QStringLiteral("Cheque"), std::nullopt}});
        sale.chooseCustomer(customer(42, "Ana López"));
        // Two waters make one line of quantity 2, so the ticket has two lines: 2 x 5.00 + 8.00 =
        // 18.00.
        add(water);
        add(water);
        add(cola); // total 18.00
    }
    void add(const Product& p) { ASSERT_EQ(awaitTask(sale.addProduct(p)), AddOutcome::Added); }
    // The defaults fit the fixture's ticket: 20 received for 18.00 gives 2 in change. Tests with
    // another ticket pass their own amounts.
    ChargeOutcome payCash(const char* amount = "20", const char* change = "2") {
        return awaitTask(checkout->confirm({{kCash, q(amount), 7}}, q(change)));
    }
    // Puts the same document on the server side and in the sale model, replacing the ticket with 2
    // x 5.00 = 10.00. The two are separate afterwards, so a test can change world.held to play
    // another register while the model still believes what it took over. Such a change must come
    // after this call, which overwrites world.held.
    void holdSale(qint64 id, const char* status, int suspended) {
        json::object held{{"id", id},
                          {"status", status},
                          {"is_suspend", suspended},
                          {"sell_lines", json::array{json::object{{"product_id", 1},
                                                                  {"variation_id", 10},
                                                                  {"quantity", 2},
                                                                  {"unit_price_inc_tax", "5.0000"}}}}};
        world.held = held;
        sale.takeOver(Sell(held));
    }
    // Matches a fragment of the message, but the level and the scope exactly, so the wording
    // around it may change without breaking the tests.
    bool logged(LogLevel level, const QString& part) const {
        for (const LogEntry& e : logger().entries())
            if (e.level == level && e.scope == QStringLiteral("checkout") && e.message.contains(part))
                return true;
        return false;
    }
};

TEST_F(CheckoutTest, TheSaleSentAndItsReceipt) {
    sale.chooseAgent(5);
    // The two rows of 10 add up to 20, and less the change of 2 they cover the 18.00 total. The
    // second row uses a method missing from setMethods and has no account, so one sale covers both
    // the label fallback and the null account id.
    ASSERT_EQ(awaitTask(checkout->confirm(
                  {{kCash, q("10"), 7}, {QStringLiteral("custom_pay_9"), q("10"), {}}}, q("2"))),
              ChargeOutcome::Recorded);
    ASSERT_EQ(world.created.size(), 1u);
    const json::object body = world.created[0].toJson();
    EXPECT_EQ(body.at("location_id"), 1);
    EXPECT_EQ(body.at("contact_id"), 42);
    EXPECT_EQ(body.at("transaction_date"), "2025-03-15 10:42:00");
    EXPECT_EQ(body.at("status"), "final");
    EXPECT_EQ(body.at("is_suspend"), 0);
    EXPECT_EQ(body.at("change_return").to_number<double>(), 2);
    EXPECT_EQ(body.at("commission_agent"), 5);
    EXPECT_TRUE(body.at("selling_price_group_id").is_null());
    EXPECT_EQ(body.at("idempotency_key"), "key-1");
    const json::array& products = body.at("products").as_array();
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[0].at("variation_id"), 10);
    EXPECT_EQ(products[0].at("quantity").to_number<double>(), 2);
    EXPECT_EQ(products[0].at("unit_price").to_number<double>(), 5);
    const json::array& payments = body.at("payments").as_array();
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0].at("account_id"), 7);
    EXPECT_TRUE(payments[1].at("account_id").is_null());

    ASSERT_TRUE(checkout->lastReceipt());
    const ReceiptData& r = *checkout->lastReceipt();
    EXPECT_EQ(r.businessName, QStringLiteral("Comercial La Ceiba"));
    EXPECT_EQ(r.locationName, QStringLiteral("Central Zona 1"));
    EXPECT_EQ(r.customerName, QStringLiteral("Ana López"));
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].name, QStringLiteral("Agua"));
    EXPECT_EQ(r.items[0].qty, 2);
    EXPECT_EQ(r.total, 18);
    ASSERT_EQ(r.payments.size(), 2u);
    EXPECT_EQ(r.payments[0].label, QStringLiteral("Efectivo"));
    EXPECT_EQ(r.payments[1].label, QStringLiteral("custom_pay_9")); // not offered: its value
    EXPECT_EQ(r.change, 2);
}

// Each row pairs a server answer with everything the cashier and the rest of the app should
// notice. The cases share one ticket model: a completed sale empties it and the loop refills it,
// while the refused case leaves its ticket for the next one.
TEST_F(CheckoutTest, OutcomesAndTheirLines) {
    struct Case {
        const char* name;
        World::Sale answer;
        ChargeOutcome outcome;
        const char* flash;
        const char* error;
        bool attached;
    };
    const std::vector<Case> cases{
        {"accepted with an id", World::Sale::Online, ChargeOutcome::Recorded, "Venta cobrada con éxito.", "",
         true},
        {"kept in the outbox", World::Sale::Queued, ChargeOutcome::Queued,
         "Venta guardada · se enviará al reconectar.", "", false},
        {"accepted without an id", World::Sale::Unconfirmed, ChargeOutcome::Recorded,
         "Venta cobrada con éxito.", "", false},
        {"refused", World::Sale::Refused, ChargeOutcome::Failed, "", "Stock insuficiente para Agua", false},
        {"no answer", World::Sale::Unreachable, ChargeOutcome::Failed, "", "No se pudo cobrar.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the recorded calls so that the counts below belong to this case alone. It has to
        // precede the settings that follow, which it would otherwise wipe out.
        world = World{};
        // Without automatic printing, no receipt from one case can still be running and touch the
        // messages of the next.
        world.autoPrint = false;
        world.sale = c.answer;
        if (sale.ticket().empty())
            add(water);
        ASSERT_TRUE(checkout->begin()); // "Cobrar" clears the last lines
        const std::vector<CartLine> before = sale.ticket().lines();
        QSignalSpy finished(checkout, &Checkout::finished);
        EXPECT_EQ(payCash(), c.outcome);
        EXPECT_EQ(sale.flash(), QString::fromUtf8(c.flash));
        EXPECT_EQ(sale.error(), QString::fromUtf8(c.error));
        // Only a sale that came back with a usable id is linked to the register. A queued or
        // unconfirmed one counts as done but has nothing to link yet.
        EXPECT_EQ(!world.attached.empty(), c.attached);
        const bool done = c.outcome != ChargeOutcome::Failed;
        EXPECT_EQ(sale.ticket().empty(), done); // a failure keeps the ticket for a retry
        EXPECT_EQ(finished.size(), done ? 1 : 0);
        EXPECT_EQ(world.counts, done ? 1 : 0);
        // Reserved quantities are read again only for a queued sale, the one outcome in which
        // goods are sold on the device before the server knows of it.
        EXPECT_EQ(world.reservedReads, c.outcome == ChargeOutcome::Queued ? 1 : 0);
        EXPECT_FALSE(sale.charging());
        if (!done)
            EXPECT_EQ(sale.ticket().lines().size(), before.size());
    }
}

// A held sale is completed by updating it under its own id rather than by creating a new one, and
// it has no outbox to fall back on: when its state cannot be read, the charge fails.
TEST_F(CheckoutTest, AHeldSaleIsFinishedAndLinkedOrRefusedWithoutAnOfflinePath) {
    holdSale(900, "draft", 1);
    ASSERT_EQ(payCash("10", "0"), ChargeOutcome::Recorded);
    ASSERT_EQ(world.updated.size(), 1u);
    EXPECT_EQ(world.updated[0].first, 900);
    EXPECT_EQ(world.updated[0].second.idempotency_key, "key-1"); // the device's mark on the sale
    EXPECT_TRUE(world.created.empty());
    EXPECT_EQ(world.attached, std::vector<qint64>{900});
    EXPECT_EQ(sale.flash(), checkout_text::charged());
    EXPECT_FALSE(sale.chargingId());

    // Unreachable, or an answer that is not the sale: nothing is sent and the ticket stays.
    for (const std::optional<json::object>& answer :
         {std::optional<json::object>(), std::optional(json::object{})}) {
        holdSale(901, "draft", 1);
        // The empty object is an answer without an id, so it cannot be taken for sale 901. It must
        // be handled like no answer, not as a sale that is still open.
        world.held = answer;
        EXPECT_EQ(payCash("10", "0"), ChargeOutcome::Failed);
        EXPECT_EQ(sale.error(), QStringLiteral("No se pudo cobrar."));
        EXPECT_EQ(sale.chargingId(), 901);
        EXPECT_FALSE(sale.ticket().empty());
        // The single update is the one for sale 900 above; neither failing case adds to it.
        EXPECT_EQ(world.updated.size(), 1u);
    }
}

// Another register finished it, or our own answer was lost: finishing it again is refused here.
TEST_F(CheckoutTest, AHeldSaleChargedElsewhereIsNotSentAgain) {
    // Final with no key at all, so nothing marks it as finished by this device. One read is enough
    // to stop before the update, and the ticket is cleared because there is nothing left to
    // collect.
    holdSale(902, "final", 0);
    QSignalSpy finished(checkout, &Checkout::finished);
    EXPECT_EQ(payCash("10", "0"), ChargeOutcome::AlreadyCharged);
    EXPECT_EQ(world.read, std::vector<qint64>{902});
    EXPECT_TRUE(world.updated.empty());
    EXPECT_TRUE(world.attached.empty());
    EXPECT_EQ(sale.error(), QStringLiteral("Esta venta ya fue cobrada en otra caja."));
    EXPECT_TRUE(sale.ticket().empty());
    EXPECT_FALSE(sale.chargingId());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(world.printed.empty());
}

// Finishing a held sale commits but its answer is lost: the sale, final under this device's key,
// is ours (linked, counted, printed), whether it is read right away or on the cashier's retry.
TEST_F(CheckoutTest, AHeldSaleFinishedHereWhoseAnswerWasLostIsRecordedAsOurs) {
    QSignalSpy recorded(checkout, &Checkout::recorded);
    holdSale(910, "draft", 1);
    world.updateLosesAnswer = true;
    // The path is read (draft), update (commits, then throws), read again. The second read finds
    // the sale final under key-1, the key just sent, so the charge counts as recorded instead of
    // charged elsewhere.
    ASSERT_EQ(payCash("10", "0"), ChargeOutcome::Recorded);
    EXPECT_EQ(world.attached, std::vector<qint64>{910});
    EXPECT_EQ(sale.flash(), checkout_text::charged());
    EXPECT_EQ(sale.error(), QString());
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(world.updated[0].second.idempotency_key, "key-1");
    QTRY_COMPARE(world.printed.size(), 1u);

    // Nothing readable right after the loss: the retry reads it and sends nothing again.
    world = World{};
    holdSale(911, "draft", 1);
    world.updateLosesAnswer = true;
    // Three lost reads are enough to outlast whatever the checkout tries within this charge, so it
    // has to report a failure although the server has committed.
    world.readsLostAfterCommit = 3;
    EXPECT_EQ(payCash("10", "0"), ChargeOutcome::Failed);
    EXPECT_EQ(sale.error(), checkout_text::failed());
    EXPECT_EQ(sale.chargingId(), 911);
    // Clears any lost reads that the failed charge did not use up, so the retry gets an answer on
    // its first read.
    world.readsFailing = 0;
    ASSERT_EQ(payCash("10", "0"), ChargeOutcome::Recorded);
    // Still one update: the retry recognised the key of its earlier attempt, which must therefore
    // survive a failed charge.
    EXPECT_EQ(world.updated.size(), 1u);
    EXPECT_EQ(world.attached, std::vector<qint64>{911});
    EXPECT_EQ(sale.flash(), checkout_text::charged());
    EXPECT_EQ(recorded.size(), 2);
    QTRY_COMPARE(world.printed.size(), 1u);
    EXPECT_EQ(world.printed[0].total, 10);
}

// The held sale is read before the card is charged: finished elsewhere, nothing goes to the
// terminal; finished elsewhere while the terminal charged, the line gives the amount to reverse.
TEST_F(CheckoutTest, ATerminalNeverChargesAHeldSaleFinishedElsewhere) {
    const TerminalRequest request{{4, QStringLiteral("Caja 1")}, q("10")};
    holdSale(920, "draft", 1);
    // Called after holdSale, so the model still holds an open sale while the server has it final
    // under a key that is not this device's.
    world.finishHeld("other-till");
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal(request, {})), ChargeOutcome::AlreadyCharged);
    EXPECT_TRUE(world.charges.empty());
    EXPECT_EQ(sale.error(), checkout_text::alreadyCharged());
    EXPECT_TRUE(sale.ticket().empty());

    holdSale(921, "draft", 1);
    // One unanswered read is enough to refuse the charge. Sending the card to the terminal without
    // knowing the sale's state could take money for a sale already paid.
    world.readsFailing = 1;
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal(request, {})), ChargeOutcome::Failed);
    EXPECT_TRUE(world.charges.empty());
    EXPECT_EQ(sale.error(), checkout_text::failed());

    // Sale 921 is still on the ticket after the failed read. This time the first read finds a
    // draft, the terminal approves, and the read before the update finds the sale final under the
    // other key. The card was really charged, so the message must name Q 10.00 to reverse.
    world.onCharge = [this] {
        world.finishHeld("other-till");
    };
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal(request, {})), ChargeOutcome::AlreadyCharged);
    EXPECT_EQ(world.charges.size(), 1u);
    EXPECT_TRUE(world.updated.empty());
    EXPECT_EQ(sale.error(),
              QStringLiteral("Cobro con tarjeta aprobado: Q 10.00 — la venta ya estaba cobrada; "
                             "anula el cobro en la terminal."));
    EXPECT_TRUE(sale.ticket().empty());
    // The charge can no longer be used for this sale, so it is dropped from memory and from the
    // device. If it stayed, it could be applied to the next ticket.
    EXPECT_FALSE(checkout->approvedCharge());
    EXPECT_FALSE(world.keptOnDevice);
    EXPECT_TRUE(logged(LogLevel::Warn, QStringLiteral("anularlo en la terminal")));
}

// A terminal request that got no answer may have charged the card: the line says so, and a new
// charge of that ticket waits for the cashier's confirmation. The doubt goes with the ticket.
TEST_F(CheckoutTest, ATerminalThatNeverAnsweredNeedsAConfirmationToChargeAgain) {
    const TerminalRequest request{{4, QStringLiteral("Caja 1")}, q("18")};
    world.chargeFailure = std::make_exception_ptr(OfflineError());
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal(request, {})), ChargeOutcome::Failed);
    EXPECT_EQ(
        sale.error(),
        QStringLiteral("No se sabe si la terminal cobró: revisa la terminal antes de volver a cobrar."));
    EXPECT_TRUE(checkout->terminalOutcomeUnknown());
    // The second press stops before the terminal, which is why the number of charges stays at one.
    // Passing true as the last argument is the cashier's confirmation and lets the third press
    // through.
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal(request, {})), ChargeOutcome::NeedsConfirmation);
    EXPECT_EQ(world.charges.size(), 1u);
    EXPECT_TRUE(logged(LogLevel::Warn, QStringLiteral("resultado desconocido")));

    world.chargeFailure.reset();
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal(request, {}, true)), ChargeOutcome::Recorded);
    EXPECT_EQ(world.charges.size(), 2u);
    EXPECT_FALSE(checkout->terminalOutcomeUnknown());

    add(water);
    world.chargeFailure = std::make_exception_ptr(OfflineError());
    awaitTask(checkout->chargeWithTerminal(request, {}));
    ASSERT_TRUE(checkout->terminalOutcomeUnknown());
    // The doubt belongs to the ticket being cancelled. If it stayed, the next customer's first
    // charge would ask for a confirmation without cause.
    checkout->cancelSale();
    EXPECT_FALSE(checkout->terminalOutcomeUnknown());
}

// An approved charge whose sale failed is kept with its ticket on the device: leaving asks, a new
// sale screen (after a restart) brings both back, and the retry records the sale with the charge
// under the same key, without charging again.
TEST_F(CheckoutTest, AnApprovedChargeIsKeptOnTheDeviceUntilItsSaleIsRecorded) {
    EXPECT_FALSE(checkout->leaveQuestion());
    sale.chooseAgent(5);
    world.sale = World::Sale::Refused;
    // The card takes 8 of the 18.00 and the sale is then refused, so 8 is paid with no sale to
    // show for it. That is the state that has to survive a restart.
    ASSERT_EQ(awaitTask(checkout->chargeWithTerminal({{4, QStringLiteral("Caja 1")}, q("8")}, {})),
              ChargeOutcome::Failed);
    const std::optional<QString> question = checkout->leaveQuestion();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->contains(QStringLiteral("Q 8.00")));
    ASSERT_TRUE(world.keptOnDevice);

    // The second model and checkout share nothing with the first except World, which plays the
    // device and the server. Whatever they know about the ticket must come from the kept document.
    PosSaleModel restarted{kLocation, world.saleServices()};
    auto* again = new Checkout(restarted, {kLocation, QStringLiteral("Central Zona 1")}, world.services());
    again->setMethods(checkout->methods());
    ASSERT_TRUE(again->restoreKept());
    ASSERT_EQ(restarted.ticket().lines().size(), 2u);
    EXPECT_EQ(restarted.ticket().lines()[0].qty, 2);
    EXPECT_EQ(restarted.ticket().lines()[0].name(), QStringLiteral("Agua"));
    EXPECT_EQ(restarted.total(), q("18"));
    ASSERT_TRUE(restarted.customer());
    EXPECT_EQ(restarted.customer()->id(), 42);
    EXPECT_EQ(restarted.agent(), 5);
    ASSERT_TRUE(again->approvedCharge());
    EXPECT_EQ(again->approvedCharge()->amount, q("8"));
    EXPECT_EQ(again->approvedCharge()->terminal, (TerminalOption{4, QStringLiteral("Caja 1")}));
    EXPECT_EQ(again->approvedCharge()->chargeId, QStringLiteral("ch_1"));

    world.sale = World::Sale::Online;
    ASSERT_EQ(awaitTask(again->confirm({{kCard, q("8"), 8}, {kCash, q("10"), 7}}, Money())),
              ChargeOutcome::Recorded);
    EXPECT_EQ(world.charges.size(), 1u);
    ASSERT_EQ(world.created.size(), 2u);
    // Keys come from World's shared counter, so a newly drawn one would be key-2. Equality shows
    // that the first attempt's key was kept with the charge, which lets a sale already committed
    // by that attempt be recognised instead of doubled.
    EXPECT_EQ(world.created[1].idempotency_key, world.created[0].idempotency_key);
    ASSERT_EQ(world.created[1].payments->size(), 2u);
    EXPECT_EQ((*world.created[1].payments)[0].method, "card");
    EXPECT_EQ((*world.created[1].payments)[0].amount, 8);
    EXPECT_EQ((*world.created[1].payments)[1].amount, 10);
    EXPECT_FALSE(world.keptOnDevice);
    // Recording the sale cleared the document, so there is nothing to bring back a second time.
    EXPECT_FALSE(again->restoreKept());
}

// The key identifies the ticket's contents, not the attempt or its payments. After a 502 the sale
// may already exist, so a retry must repeat the key; a ticket with other lines is a different sale
// and needs a new one.
TEST_F(CheckoutTest, OneKeyPerTicketUntilItIsRecordedOrChanged) {
    world.sale = World::Sale::ServerError; // the server may have committed before failing
    EXPECT_EQ(payCash(), ChargeOutcome::Failed);
    EXPECT_EQ(sale.error(), QStringLiteral("Bad gateway"));
    EXPECT_EQ(payCash("50", "32"), ChargeOutcome::Failed); // other payments: the same ticket
    world.sale = World::Sale::Online;
    EXPECT_EQ(payCash(), ChargeOutcome::Recorded);
    ASSERT_EQ(world.created.size(), 3u);
    EXPECT_EQ(world.created[0].idempotency_key, "key-1");
    EXPECT_EQ(world.created[1].idempotency_key, "key-1");
    EXPECT_EQ(world.created[2].idempotency_key, "key-1");

    // The next ticket is another sale; a changed ticket after a failure is one too.
    add(water);
    world.sale = World::Sale::ServerError;
    EXPECT_EQ(payCash("5", "0"), ChargeOutcome::Failed);
    // The line goes from one water to two after a failed attempt, so key-2 is given up and the
    // next attempt draws key-3.
    add(water);
    EXPECT_EQ(payCash("10", "0"), ChargeOutcome::Failed);
    ASSERT_EQ(world.created.size(), 5u);
    EXPECT_EQ(world.created[3].idempotency_key, "key-2");
    EXPECT_EQ(world.created[4].idempotency_key, "key-3");
}

// The dialog may be closed mid-charge and the cashier goes back to the ticket: it stays as it
// was confirmed until the charge ends, and the sale, the receipt and the reset are that ticket's.
TEST_F(CheckoutTest, TheTicketIsReadOnlyWhileItIsCharged) {
    world.saleDelayMs = 50;
    // The task starts running when it is created and suspends in the delayed create, so the charge
    // is already in progress on the next line. It is kept in a variable to be awaited at the end.
    QCoro::Task<ChargeOutcome> running = checkout->confirm({{kCash, q("20"), 7}}, q("2"));
    ASSERT_TRUE(checkout->charging());
    ASSERT_TRUE(sale.charging());
    EXPECT_TRUE(checkout->begin()); // the dialog opens again, busy
    EXPECT_EQ(awaitTask(sale.addProduct(cola)), AddOutcome::Ignored);
    EXPECT_EQ(awaitTask(sale.changeQty(10, 1)), AddOutcome::Ignored);
    // These three calls give no result to compare, so the unchanged two lines and the total of 18
    // below are what shows that they were ignored.
    sale.removeLine(20);
    sale.reset();
    sale.choosePriceGroup(2);
    EXPECT_EQ(sale.ticket().lines().size(), 2u);
    EXPECT_EQ(sale.total(), q("18"));
    // Returns at once without waiting for the first charge, and created ends with a single sale.
    EXPECT_EQ(awaitTask(checkout->confirm({{kCash, q("20"), 7}}, q("2"))), ChargeOutcome::Busy);
    EXPECT_EQ(awaitTask(std::move(running)), ChargeOutcome::Recorded);
    ASSERT_EQ(world.created.size(), 1u);
    EXPECT_EQ(world.created[0].products.size(), 2u);
    EXPECT_EQ(checkout->lastReceipt()->total, 18);
    EXPECT_TRUE(sale.ticket().empty());
    EXPECT_FALSE(sale.charging());
    add(cola); // and the next ticket is free again
}

// In all three cases an answer came back, so it is certain that the card was not charged. That is
// the difference from an OfflineError, and it is why no doubt and no approved charge may remain.
TEST_F(CheckoutTest, TerminalAnswers) {
    struct Case {
        const char* name;
        json::value answer;
        std::optional<std::exception_ptr> failure;
        const char* error;
    };
    const std::vector<Case> cases{
        {"declined with a message",
         json::object{{"success", false}, {"message", "Fondos insuficientes."}},
         {},
         "Fondos insuficientes."},
        {"declined without one", json::object{{"success", false}}, {}, "La terminal rechazó el cobro."},
        {"refused by the server", nullptr, std::make_exception_ptr(ApiError(404, "Terminal no encontrada.")),
         "Terminal no encontrada."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.chargeAnswer = c.answer;
        world.chargeFailure = c.failure;
        EXPECT_EQ(awaitTask(checkout->chargeWithTerminal({{4, QStringLiteral("Caja 1")}, q("18.13")}, {})),
                  ChargeOutcome::Failed);
        EXPECT_EQ(sale.error(), QString::fromUtf8(c.error));
        EXPECT_TRUE(world.created.empty());
        EXPECT_FALSE(checkout->approvedCharge());
        EXPECT_FALSE(checkout->terminalOutcomeUnknown()); // an answer: the next press charges as usual
        EXPECT_FALSE(checkout->submitting());
        EXPECT_FALSE(sale.ticket().empty());
    }
    ASSERT_FALSE(world.charges.empty());
    EXPECT_EQ(world.charges[0].terminal_db_id, 4);
    // An amount with cents shows that converting Money to the request's number gives back exactly
    // 18.13.
    EXPECT_EQ(world.charges[0].amount, 18.13);
    // The terminal gets the currency code, not the "Q" symbol that the currency service supplies
    // for display.
    EXPECT_EQ(world.charges[0].currency, QStringLiteral("GTQ"));
}

// The card pays what it was charged; the other rows keep their methods; only what nothing covers
// becomes cash.
TEST_F(CheckoutTest, ApprovedTerminalChargeKeepsTheOtherRows) {
    struct Case {
        const char* name;
        const char* amount;
        std::vector<PaymentEntry> rows;
        std::vector<PaymentEntry> sent;
    };
    const QString cheque = QStringLiteral("cheque");
    const std::vector<Case> cases{
        {"the whole total", "18", {{kCash, q("18"), 7}}, {{kCard, q("18"), 8}}},
        {"part on card, the rest uncovered", "10", {}, {{kCard, q("10"), 8}, {kCash, q("8"), 7}}},
        {"cheque stays cheque",
         "10",
         {{cheque, q("8"), {}}, {kCard, q("10"), 8}},
         {{kCard, q("10"), 8}, {cheque, q("8"), {}}}},
        {"rows short of the rest",
         "10",
         {{cheque, q("5"), {}}},
         {{kCard, q("10"), 8}, {cheque, q("5"), {}}, {kCash, q("3"), 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = World{};
        world.autoPrint = false;
        if (sale.ticket().empty()) {
            add(water);
            add(water);
            add(cola);
        }
        ASSERT_EQ(
            awaitTask(checkout->chargeWithTerminal({{4, QStringLiteral("Caja 1")}, q(c.amount)}, c.rows)),
            ChargeOutcome::Recorded);
        ASSERT_EQ(world.created.size(), 1u);
        const SellInput& in = world.created[0];
        EXPECT_EQ(in.change_return, 0);
        std::vector<PaymentEntry> sent;
        // The sent account id can be missing or null, two separate states. Both become an empty
        // account here, so the rows compare by what they mean.
        for (const SellPaymentLine& p : *in.payments)
            sent.push_back(PaymentEntry{QString::fromStdString(p.method), Money::fromMajor(p.amount),
                                        p.account_id ? *p.account_id : std::nullopt});
        EXPECT_EQ(sent, c.sent);
        EXPECT_FALSE(checkout->approvedCharge());
    }
}

// Recording failed after the terminal approved: the charge is kept, and every retry records the
// sale with it instead of charging the customer's card again.
TEST_F(CheckoutTest, AnApprovedCardIsNeverChargedTwice) {
    world.sale = World::Sale::Refused;
    const TerminalRequest request{{4, QStringLiteral("Caja 1")}, q("18")};
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal(request, {})), ChargeOutcome::Failed);
    ASSERT_TRUE(checkout->approvedCharge());
    EXPECT_EQ(checkout->approvedCharge()->amount, q("18"));
    EXPECT_EQ(checkout->approvedCharge()->chargeId, QStringLiteral("ch_1"));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("aprobado")));

    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal(request, {})), ChargeOutcome::Failed); // terminal again
    // The cashier now claims cash for the full total, but the approved card charge already covers
    // it, so the cash row gives way to the card.
    EXPECT_EQ(awaitTask(checkout->confirm({{kCash, q("18"), 7}}, Money())), ChargeOutcome::Failed);
    world.sale = World::Sale::Online;
    EXPECT_EQ(awaitTask(checkout->confirm({{kCash, q("18"), 7}}, Money())), ChargeOutcome::Recorded);
    EXPECT_EQ(world.charges.size(), 1u);
    // Four attempts reached the server, the fourth successfully, against a single request to the
    // terminal. Each attempt carries the same card row and key-1, because the ticket did not
    // change in between.
    ASSERT_EQ(world.created.size(), 4u);
    for (const SellInput& in : world.created) {
        ASSERT_EQ(in.payments->size(), 1u);
        EXPECT_EQ((*in.payments)[0].method, "card");
        EXPECT_EQ((*in.payments)[0].amount, 18);
        EXPECT_EQ(in.idempotency_key, "key-1");
    }
    EXPECT_FALSE(checkout->approvedCharge());
}

TEST_F(CheckoutTest, CancellingATicketWithAnApprovedChargeAsksAndLogs) {
    EXPECT_FALSE(checkout->cancelQuestion());
    world.sale = World::Sale::Refused;
    awaitTask(checkout->chargeWithTerminal({{4, QStringLiteral("Caja 1")}, q("18")}, {}));
    // Asking changes nothing; only cancelSale drops the charge. The warning it logs keeps a trace
    // of money taken without a sale.
    const std::optional<QString> question = checkout->cancelQuestion();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->contains(QStringLiteral("Q 18.00")));
    checkout->cancelSale();
    EXPECT_TRUE(sale.ticket().empty());
    EXPECT_FALSE(checkout->approvedCharge());
    EXPECT_TRUE(logged(LogLevel::Warn, QStringLiteral("cobro con tarjeta aprobado")));
}

// The payments list is sent but empty, which is not the same as leaving it out, hence the
// dereference before empty().
TEST_F(CheckoutTest, LeavingPendingRecordsNothingPaid) {
    ASSERT_EQ(awaitTask(checkout->leavePending()), ChargeOutcome::Recorded);
    ASSERT_EQ(world.created.size(), 1u);
    EXPECT_TRUE(world.created[0].payments->empty());
    EXPECT_EQ(world.created[0].change_return, 0);
}

TEST_F(CheckoutTest, PrintingAfterTheSale) {
    world.autoPrint = false;
    ASSERT_EQ(payCash(), ChargeOutcome::Recorded);
    // Lets the event loop run, so that a print started by mistake would have time to appear before
    // the check.
    QTest::qWait(5);
    EXPECT_TRUE(world.printed.empty()); // nothing until "Imprimir"
    checkout->printLast();
    checkout->printLast();
    QTRY_COMPARE(world.printed.size(), 2u);
    EXPECT_EQ(world.printed[0].total, 18);

    world.autoPrint = true;
    world.printFailure = QStringLiteral("La impresora no responde");
    add(water);
    ASSERT_EQ(payCash("5", "0"), ChargeOutcome::Recorded);
    // The print error arrives after the charge has already returned Recorded, so it is polled for.
    // It goes to the error line and must not replace the success message.
    QTRY_COMPARE(sale.error(), QStringLiteral("No se pudo imprimir: La impresora no responde"));
    EXPECT_EQ(sale.flash(), checkout_text::charged()); // the sale stands

    // The printer still fails, but now without any text. The message then falls back to a general
    // hint instead of ending after the colon.
    world.printFailure = QString();
    checkout->printLast();
    QTRY_COMPARE(sale.error(), QStringLiteral("No se pudo imprimir: revisa que la impresora esté en línea"));
}

// The copy mark depends on whether this sale has already been printed successfully, not on which
// of the two commands was used.
TEST_F(CheckoutTest, ReprintsOfASaleAreMarkedAsCopies) {
    auto copies = [&] {
        std::vector<bool> marks;
        for (const ReceiptData& r : world.printed)
            marks.push_back(r.copy);
        return marks;
    };
    // Auto-print is the first print; "Imprimir" and "Reimprimir último ticket" after it are copies.
    ASSERT_EQ(payCash(), ChargeOutcome::Recorded);
    QTRY_COMPARE(world.printed.size(), 1u);
    checkout->printLast();
    checkout->reprintLast();
    QTRY_COMPARE(world.printed.size(), 3u);
    EXPECT_EQ(copies(), (std::vector<bool>{false, true, true}));

    // Without auto-print nothing is on paper yet: whichever link prints first gives the original.
    world.autoPrint = false;
    world.printed.clear();
    add(water);
    ASSERT_EQ(payCash("5", "0"), ChargeOutcome::Recorded); // a new sale starts unprinted
    checkout->reprintLast();
    checkout->reprintLast();
    add(water);
    ASSERT_EQ(payCash("5", "0"), ChargeOutcome::Recorded);
    checkout->printLast();
    checkout->reprintLast();
    QTRY_COMPARE(world.printed.size(), 4u);
    // Two sales, two prints each: the first print of each is the original and the second a copy,
    // so the marks start over with the new sale.
    EXPECT_EQ(copies(), (std::vector<bool>{false, true, false, true}));

    // A first print that failed gave the customer nothing: the next "Imprimir" is the original.
    world.autoPrint = true;
    world.printFailure = QStringLiteral("Sin papel");
    world.printed.clear();
    add(water);
    ASSERT_EQ(payCash("5", "0"), ChargeOutcome::Recorded);
    QTRY_COMPARE(sale.error(), QStringLiteral("No se pudo imprimir: Sin papel"));
    // The printer must work again before the next command, since it is the first successful print
    // that counts as the original.
    world.printFailure.reset();
    checkout->reprintLast();
    checkout->printLast();
    QTRY_COMPARE(world.printed.size(), 2u);
    EXPECT_EQ(copies(), (std::vector<bool>{false, true}));
}

// These are plain functions of the server's answer, so they need no fixture. An unknown location
// and an empty method list both give the fallback, since a checkout without methods could not take
// any payment.
TEST(CheckoutOptions, MethodsAndTerminalsFromTheServerOrTheFallback) {
    EXPECT_EQ(methodOptions(std::nullopt), FALLBACK_METHODS());
    EXPECT_EQ(FALLBACK_METHODS(), (std::vector<MethodOption>{{kCash, QStringLiteral("Efectivo"), {}},
                                                             {kCard, QStringLiteral("Tarjeta"), {}}}));
    EXPECT_EQ(methodOptions(LocationDetail(json::object{{"payment_methods", json::array{}}})),
              FALLBACK_METHODS());
    const LocationDetail location(
        json::object{{"payment_methods",
                      json::array{json::object{{"name", "cheque"}, {"label", "Cheque"}, {"account_id", 3}},
                                  json::object{{"name", "cash"}, {"label", "Efectivo"}}}}});
    // The server's order is kept, cheque before cash, and a method without an account id gets an
    // empty one.
    EXPECT_EQ(methodOptions(location),
              (std::vector<MethodOption>{{QStringLiteral("cheque"), QStringLiteral("Cheque"), 3},
                                         {kCash, QStringLiteral("Efectivo"), {}}}));

    const json::array terminals{json::object{{"id", 4}, {"name", "Caja 1"}}};
    EXPECT_TRUE(terminalOptions(std::nullopt).empty());
    // The enabled flag wins over the list: terminals that are listed while the feature is off are
    // not offered.
    EXPECT_TRUE(
        terminalOptions(TerminalList(json::object{{"enabled", false}, {"terminals", terminals}})).empty());
    EXPECT_EQ(terminalOptions(TerminalList(json::object{{"enabled", true}, {"terminals", terminals}})),
              (std::vector<TerminalOption>{{4, QStringLiteral("Caja 1")}}));
}

} // namespace
