/*
 * Exercises the sale screen's model without a window, a network or a real outbox. SaleWorld stands
 * in for the services the model calls: tests set its stock, clock and failures, then act through
 * PosSaleModel and check the ticket, messages and sent sales. Much of it concerns the stock guard,
 * which combines catalog stock, short-lived live readings, outbox reservations and what the ticket
 * already holds. The rest covers price groups, held sales, suspension, code entry and the plain
 * filtering functions. Calls that return tasks are awaited through small helpers, except where two
 * must overlap.
 */
#include "features/pos/sale_model.h"
#include "lib/errors.h"
#include "support/await_task.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The catalog rows and the model share this location; stock rows for another location would not
// count for this model.
constexpr qint64 kSaleLocation = 3;
constexpr qint64 kGroup = 2;

// Optional members that stay unset are left out of the JSON altogether, so a test can tell a
// missing field from an empty or zero one.
struct V {
    qint64 id;
    const char* price;
    std::optional<double> stock = {}; // none: no row for the location
    const char* groupPrice = nullptr; // for price group 2
    const char* subSku = nullptr;
    const char* value = nullptr;
};

Product product(qint64 id, const char* name, std::vector<V> variations, bool tracked = true,
                const char* sku = nullptr) {
    json::array rows;
    for (const V& v : variations) {
        json::object row{{"id", v.id}, {"sell_price_inc_tax", v.price}};
        // No stock given means an empty details array, not a row with quantity 0. With tracking
        // on, the model is expected to treat that as sold out.
        if (v.stock)
            row["variation_location_details"] =
                json::array{json::object{{"location_id", kSaleLocation}, {"qty_available", *v.stock}}};
        else
            row["variation_location_details"] = json::array{};
        if (v.groupPrice)
            row["group_prices"] =
                json::array{json::object{{"price_group_id", kGroup}, {"price_inc_tax", v.groupPrice}}};
        if (v.subSku)
            row["sub_sku"] = v.subSku;
        if (v.value)
            row["variation_value"] = v.value;
        rows.push_back(std::move(row));
    }
    // Builds the nested shape the server uses, with all variations under a single
    // product_variations entry, so Product reads them as it would a real answer.
    json::object p{{"id", id},
                   {"name", name},
                   {"enable_stock", tracked ? 1 : 0},
                   {"product_variations", json::array{json::object{{"variations", std::move(rows)}}}}};
    if (sku)
        p["sku"] = sku;
    return Product(std::move(p));
}

// The world around the model: a server whose stock answers the test sets, a clock, the outbox's
// reserved quantities, and the sales that were sent.
struct SaleWorld {
    std::map<qint64, double> serverStock; // by variation
    bool offline = false;
    bool stockFails = false;
    int stockDelayMs = 0; // answers arrive later, so overlapping taps really overlap
    int stockRequests = 0;
    qint64 now = 1'000'000;
    ReservedQuantities reserved;
    std::vector<SellInput> sent;
    bool sellQueued = false;
    std::optional<ApiError> sellRefusal;

    // Every callback captures this, so the world must outlive the model that receives them and
    // must not be moved meanwhile.
    PosSaleServices services() {
        PosSaleServices s;
        // The filters are ignored and the whole of serverStock is returned, so the model has to
        // pick out the variation it needs.
        s.productStock = [this](StockFilters) {
            return stock();
        };
        s.serverOffline = [this] {
            return offline;
        };
        s.reservedStock = [this](qint64) {
            return reservedNow();
        };
        s.createSell = [this](SellInput sale) {
            return sell(std::move(sale));
        };
        s.nowMs = [this] {
            return now;
        };
        s.transactionDate = [] {
            return QStringLiteral("2025-03-15 10:42:00");
        };
        return s;
    }
    QCoro::Task<std::vector<ProductStockRow>> stock() {
        // Counted before the delay and the failure, so requests that end in an error are included
        // in the number the tests check.
        ++stockRequests;
        if (stockDelayMs)
            co_await QCoro::sleepFor(std::chrono::milliseconds(stockDelayMs));
        // Thrown after the delay, as a connection that fails late would be; the model must catch
        // it and fall back to the catalog.
        if (stockFails)
            throw OfflineError();
        std::vector<ProductStockRow> rows;
        for (const auto& [variation, qty] : serverStock)
            rows.emplace_back(json::object{{"variation_id", variation}, {"stock", qty}});
        co_return rows;
    }
    QCoro::Task<ReservedQuantities> reservedNow() {
        ReservedQuantities now = reserved; // QCoro moves what co_return names: hand over a copy
        co_return now;
    }
    QCoro::Task<Sell> sell(SellInput sale) {
        // A refusal leaves before anything is recorded, so neither sent nor reserved changes on a
        // failed sale.
        if (sellRefusal)
            throw *sellRefusal;
        sent.push_back(sale);
        // Imitates the outbox holding the goods of a queued sale. Only the first line is reserved,
        // so a test relying on this needs a ticket with a single line, and products must not be
        // empty.
        if (sellQueued)
            reserved.add(sale.products.front().variation_id, sale.products.front().quantity);
        // A queued sale is answered with a negative id and the _offline mark, a sent one with an
        // ordinary id.
        co_return Sell(sellQueued ? json::object{{"id", -1}, {"_offline", true}} : json::object{{"id", 77}});
    }
};

class SaleModelTest : public ::testing::Test {
protected:
    // Declared before the model because members are built in this order and destroyed in reverse:
    // the model takes callbacks into the world and must go first.
    SaleWorld world;
    PosSaleModel model{kSaleLocation, world.services()};
    // Variation ids are ten times the product id, or one above that, which makes it easy to tell
    // which product a ticket line belongs to.
    Product water = product(1, "Agua", {{10, "5.00", 5}});
    Product service = product(2, "Servicio", {{20, "50.00"}}, /*tracked=*/false);
    Product soldOut = product(3, "Pan", {{30, "1.25"}}); // tracked, no row here
    Product shirt = product(
        4, "Camisa", {{40, "80", 3, "70", "CAM-S", "S"}, {41, "85", 2, "75", "CAM-M", "M"}}, true, "CAM");
    Product soap = product(5, "Jabón", {{50, "12.35", 100, "10.00", "7501234"}});

    // Neither overselling nor price groups are set here, so a test starts with a guard that does
    // not block and with regular prices until it says otherwise.
    void SetUp() override {
        model.setCatalog({water, service, soldOut, shirt, soap});
        model.chooseCustomer(Contact(json::object{{"id", 1}, {"name", "Consumidor Final"}}));
    }
    AddOutcome add(const Product& p, std::optional<qint64> variation = {}) {
        return awaitTask(model.addProduct(p, variation));
    }
    AddOutcome plus(qint64 variation, double delta = 1) {
        return awaitTask(model.changeQty(variation, delta));
    }
    // Replaces the reservations instead of adding to them, then has the model read them again,
    // since it works from its own copy.
    void reserve(qint64 variation, double qty) {
        world.reserved = {};
        world.reserved.add(variation, qty);
        awaitTask(model.refreshReserved());
    }
};

} // namespace

TEST_F(SaleModelTest, BlockingGuardTakesTheLiveReadingTheCatalogAndTheOutboxIntoAccount) {
    struct Case {
        const char* what;
        bool offline;
        std::optional<double> live; // what the server says now
        double reserved;
        double inTicket;
        AddOutcome expected;
        const char* error;
    };
    // Available is stock minus reserved, and the ticket plus one must fit in it. In the first case
    // 5 - 2 = 3 and a fourth unit is refused; with 2 on the ticket the third still fits. The
    // message gives what is available before counting the ticket, and never less than 0.
    const Case cases[] = {
        {"offline: snapshot 5 − reserved 2, 3 on the ticket",
         true,
         {},
         2,
         3,
         AddOutcome::Refused,
         "Sin stock suficiente de \"Agua\": 3 disponible(s)."},
        {"offline: 2 on the ticket still fits", true, {}, 2, 2, AddOutcome::Added, ""},
        {"online: the live reading replaces the catalog's", false, 1, 0, 1, AddOutcome::Refused,
         "Sin stock suficiente de \"Agua\": 1 disponible(s)."},
        {"online: a larger live reading lets it through", false, 9, 0, 5, AddOutcome::Added, ""},
        {"reserved beyond the stock shows 0, not a negative",
         true,
         {},
         7,
         0,
         AddOutcome::Refused,
         "Sin stock suficiente de \"Agua\": 0 disponible(s)."},
    };
    for (const Case& c : cases) {
        // A new world and model for each case, so live readings and reservations cannot carry
        // over.
        SaleWorld w;
        w.offline = c.offline;
        if (c.live)
            w.serverStock[10] = *c.live;
        w.reserved.add(10, c.reserved);
        PosSaleModel m(kSaleLocation, w.services());
        m.setOverselling(false);
        m.setCatalog({water});
        awaitTask(m.refreshReserved());
        // Overselling is switched on just while the ticket is filled, so the starting quantity
        // goes in without the guard; it is off again before the tap under test.
        for (int i = 0; i < int(c.inTicket); ++i)
            m.setOverselling(true), awaitTask(m.addProduct(water)), m.setOverselling(false);
        EXPECT_EQ(awaitTask(m.addProduct(water)), c.expected) << c.what;
        EXPECT_EQ(m.error(), QString::fromUtf8(c.error)) << c.what;
        // A refused tap must leave the quantity as it was, not add the unit and then complain.
        EXPECT_EQ(m.ticket().qtyOf(10), c.inTicket + (c.expected == AddOutcome::Added ? 1 : 0)) << c.what;
    }
}

TEST_F(SaleModelTest, UntrackedNeverBlocksAndOversellingOrAnUnknownAnswerNeverBlocks) {
    model.setOverselling(false);
    // No value means no stock badge at all, which differs from the 0 shown for a tracked product
    // that has run out.
    EXPECT_EQ(model.badgeFor(service), std::nullopt);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(add(service), AddOutcome::Added);
    EXPECT_EQ(model.badgeFor(soldOut), 0); // "Agotado"
    world.offline = true;
    EXPECT_EQ(add(soldOut), AddOutcome::Refused);
    world.offline = false;
    // The catalog still has no stock row for this variation, so the tap passes only if the live
    // reading takes precedence.
    world.serverStock[30] = 4; // a live reading says otherwise
    EXPECT_EQ(add(soldOut), AddOutcome::Added);

    // Blocking needs an explicit false. Both true and an unknown setting let a sold-out product
    // through, even offline, and leave no error behind.
    for (std::optional<bool> answer : {std::optional<bool>(true), std::optional<bool>()}) {
        PosSaleModel m(kSaleLocation, world.services());
        m.setCatalog({soldOut});
        m.setOverselling(answer);
        world.offline = true;
        EXPECT_EQ(awaitTask(m.addProduct(soldOut)), AddOutcome::Added);
        EXPECT_TRUE(m.error().isEmpty());
    }
    // A product without variations: nothing to sell.
    EXPECT_EQ(add(Product(json::object{{"id", 9}, {"name", "Vacío"}})), AddOutcome::Ignored);
}

TEST_F(SaleModelTest, LiveReadingsServeFor8SecondsAndFailuresFallBackSilently) {
    model.setOverselling(false);
    // Variation 41 has 1 on the server but 2 in the catalog; that difference shows below which of
    // the two sources was used.
    world.serverStock = {{40, 3}, {41, 1}};
    EXPECT_EQ(add(shirt, 40), AddOutcome::Added);
    EXPECT_EQ(world.stockRequests, 1);
    EXPECT_EQ(model.badgeFor(shirt, 41), 1); // every variation of the product was read at once
    // One millisecond short of the limit, the reading still serves and no new request is made.
    world.now += LIVE_STOCK_TTL - 1;
    EXPECT_EQ(add(shirt, 40), AddOutcome::Added);
    EXPECT_EQ(add(shirt, 41), AddOutcome::Added);
    EXPECT_EQ(world.stockRequests, 1);
    // At exactly LIVE_STOCK_TTL the reading has expired, so the next tap asks again, and this time
    // the request fails.
    world.now += 1;
    world.stockFails = true;
    EXPECT_EQ(add(shirt, 40), AddOutcome::Added); // catalog 3, ticket 2: the snapshot stands in
    EXPECT_EQ(world.stockRequests, 2);
    EXPECT_TRUE(model.error().isEmpty());
    // Server known offline: a stale reading is not used for the guard, the badge keeps it.
    world.offline = true;
    world.stockFails = false;
    // The badge keeps showing the last reading of 1, although the guard goes back to the catalog's
    // 2 while offline.
    EXPECT_EQ(model.badgeFor(shirt, 41), 1);
    EXPECT_EQ(add(shirt, 41), AddOutcome::Added); // the catalog's 2 stands, not the stale 1
    // Two units of variation 41 are now on the ticket, which is the catalog's whole stock, so the
    // third is refused.
    EXPECT_EQ(add(shirt, 41), AddOutcome::Refused);
    EXPECT_EQ(model.error(), QStringLiteral("Sin stock suficiente de \"Camisa (M)\": 2 disponible(s)."));
}

TEST_F(SaleModelTest, QuickPlusTapsAreIncrementsAgainstTheLatestTicket) {
    // Non-blocking: both taps land.
    add(water);
    // Both calls are started before either is awaited. If each worked from the quantity seen at
    // the time of the tap, the second could overwrite the first and give 2 instead of 3.
    auto first = model.changeQty(10, 1);
    auto second = model.changeQty(10, 1);
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_EQ(model.ticket().qtyOf(10), 3);

    // Blocking, 5 in stock, 4 on the ticket: of two overlapping taps only one passes.
    model.setOverselling(false);
    world.serverStock[10] = 5;
    plus(10);
    EXPECT_EQ(model.ticket().qtyOf(10), 4);
    // Without this step the reading taken for the previous tap would still be valid, and neither
    // call would have to wait.
    world.now += LIVE_STOCK_TTL; // both taps ask the server, and wait for it together
    world.stockDelayMs = 20;
    auto a = model.changeQty(10, 1);
    // Starts while the first is waiting for its answer, when the ticket still says 4. The guard
    // must therefore look at the ticket again after the wait; checking only beforehand would let
    // both through and reach 6.
    auto b = model.changeQty(10, 1);
    EXPECT_EQ(awaitTask(std::move(a)), AddOutcome::Added);
    EXPECT_EQ(awaitTask(std::move(b)), AddOutcome::Refused);
    EXPECT_EQ(model.ticket().qtyOf(10), 5);
    EXPECT_EQ(model.error(), QStringLiteral("Sin stock suficiente de \"Agua\": 5 disponible(s)."));

    // Lowering never asks; at 0 the line goes; a line that is gone is left alone.
    const int asked = world.stockRequests;
    // Going from 5 to 4 is accepted without a stock check, and it also clears the refusal message
    // left by the tap before.
    EXPECT_EQ(plus(10, -1), AddOutcome::Added);
    EXPECT_TRUE(model.error().isEmpty());
    model.removeLine(10);
    EXPECT_EQ(plus(10, 1), AddOutcome::Ignored);
    EXPECT_TRUE(model.ticket().empty());
    EXPECT_EQ(world.stockRequests, asked);
}

TEST_F(SaleModelTest, ReservedQuantitiesAndOnlineSalesKeepTheOfflineGuardRight) {
    model.setOverselling(false);
    reserve(10, 2);
    // The badge already subtracts what the outbox holds: 5 - 2 = 3.
    EXPECT_EQ(model.badgeFor(water), 3);
    // Sold 3 online, then the server drops: only 0 left of the catalog's 5 − 2 reserved.
    model.recordOnlineSale({SellProductLine{1, 10, 3, 5}});
    EXPECT_EQ(model.badgeFor(water), 0);
    world.offline = true;
    EXPECT_EQ(add(water), AddOutcome::Refused);
    // A fresh catalog already counts that sale.
    const Product fresh = product(1, "Agua", {{10, "5.00", 2}});
    // Setting a catalog must forget the online sales recorded so far, because its quantities
    // include them; subtracting them again would count the same goods twice.
    model.setCatalog({fresh});
    EXPECT_EQ(model.badgeFor(fresh), 0);
    // With nothing reserved the new catalog's 2 are available. If the 3 sold online were still
    // subtracted, the tap below would be refused.
    reserve(10, 0);
    EXPECT_EQ(add(fresh), AddOutcome::Added);

    // A suspension kept in the outbox holds its goods at once.
    world.sellQueued = true;
    // The test does not refresh the reservations itself, so the 1 read afterwards shows that
    // suspend() does so once the sale has been queued.
    EXPECT_TRUE(awaitTask(model.suspend()));
    EXPECT_EQ(model.stock().reserved(10), 1);
}

TEST_F(SaleModelTest, PriceGroupsRepriceCatalogLinesAndPlaceholderLinesKeepTheirPrice) {
    add(water);
    add(shirt, 41);
    model.setHasPriceGroups(true);
    // Choosing a customer with a price group re-prices lines already on the ticket, not only those
    // added later.
    model.chooseCustomer(
        Contact(json::object{{"id", 5}, {"name", "Mayorista"}, {"selling_price_group_id", kGroup}}));
    EXPECT_EQ(model.priceGroup(), kGroup);
    EXPECT_EQ(model.ticket().find(10)->price, Money::fromCents(500));  // no group price: regular
    EXPECT_EQ(model.ticket().find(41)->price, Money::fromCents(7500)); // the variation's own group price
    EXPECT_EQ(model.tilePrice(shirt), Money::fromCents(7000));
    // The total follows the new prices: 5.00 for the water plus 75.00 for the shirt.
    EXPECT_EQ(model.total(), Money::fromCents(8000));

    // Product 999 is not in the catalog, so its line has to be built from the held sale alone,
    // with a placeholder name. The second line has only unit_price, which must serve when the
    // tax-inclusive price is missing.
    const Sell held(json::object{{"id", 88},
                                 {"contact", json::object{{"id", 6}, {"name", "Ana"}}},
                                 {"sell_lines", json::array{json::object{{"product_id", 999},
                                                                         {"variation_id", 9990},
                                                                         {"quantity", "1.5"},
                                                                         {"unit_price_inc_tax", "3.35"}},
                                                            json::object{{"product_id", 5},
                                                                         {"variation_id", 50},
                                                                         {"quantity", 2},
                                                                         {"unit_price", "11.00"}}}}});
    model.takeOver(held);
    // Choosing a group by hand, even none, re-prices catalog lines: the soap goes from the agreed
    // 11.00 to its regular 12.35. The placeholder has no catalog price to turn to and stays at
    // 3.35.
    model.choosePriceGroup(std::nullopt);
    ASSERT_EQ(model.ticket().lines().size(), 2u);
    EXPECT_EQ(model.ticket().lines()[0].name(), QStringLiteral("Producto #999"));
    EXPECT_EQ(model.ticket().lines()[0].price, Money::fromCents(335)); // kept, not 0
    EXPECT_EQ(model.ticket().lines()[1].price, Money::fromCents(1235));
    // Each line is rounded to cents before adding, with the half cent going up.
    EXPECT_EQ(model.total(), Money::fromCents(503 + 2470)); // 3.35 × 1.5 = 5.025 → 5.03
}

TEST_F(SaleModelTest, TakeOverKeepsTheAgreedPricesGroupAndAgentAndDiscardsTheTicket) {
    model.setHasPriceGroups(true);
    // This line and the agent below belong to the ticket in progress; both must be gone once the
    // held sale is taken over.
    add(water);
    model.chooseAgent(4);
    // The sale has a group while its customer explicitly has none, and the agent is 12, not 4, so
    // each value shows where it was taken from.
    const Sell held(json::object{
        {"id", 88},
        {"selling_price_group_id", kGroup},
        {"commission_agent", 12},
        {"contact", json::object{{"id", 6}, {"name", "Ana"}, {"selling_price_group_id", nullptr}}},
        {"sell_lines",
         json::array{
             json::object{
                 {"product_id", 5}, {"variation_id", 50}, {"quantity", 2}, {"unit_price_inc_tax", "11.50"}},
             json::object{{"product_id", 1}, {"variation_id", 10}, {"quantity", 1}, {"unit_price", 0}}}}});
    model.takeOver(held);
    EXPECT_EQ(model.chargingId(), 88);
    // A ticket that is charging a held sale cannot be suspended again.
    EXPECT_FALSE(model.canSuspend());
    EXPECT_EQ(model.customer()->name(), QStringLiteral("Ana"));
    // Had the customer been applied last, its null would have cleared the group recorded with the
    // sale.
    EXPECT_EQ(model.priceGroup(), kGroup); // the held sale's, not the customer's none
    EXPECT_EQ(model.agent(), 12);
    ASSERT_EQ(model.ticket().lines().size(), 2u);
    EXPECT_EQ(model.ticket().lines()[0].price, Money::fromCents(1150)); // agreed, not the group's 10.00
    EXPECT_EQ(model.ticket().lines()[1].price, Money::fromCents(500));  // 0 falls back to the catalog

    model.reset(); // "Cancelar venta": the chip goes, the customer and group stay
    EXPECT_FALSE(model.chargingId());
    EXPECT_TRUE(model.ticket().empty());
    EXPECT_EQ(model.customer()->name(), QStringLiteral("Ana"));
    EXPECT_EQ(model.priceGroup(), kGroup);
}

// The prices of a held sale are what its customer was told: taking it over never re-prices it for
// that customer's own group (10.00 here), whether the sale recorded a group of its own or none.
TEST_F(SaleModelTest, TakeOverNeverRepricesForTheHeldCustomersOwnGroup) {
    model.setHasPriceGroups(true);
    struct Case {
        const char* name;
        std::optional<qint64> saleGroup;
        std::optional<qint64> groupAfter;
    };
    // Both cases run on the same model, with a reset after each. A group on the sale wins, here 1;
    // without one the customer's group 2 is selected, yet the line keeps its 11.50 either way.
    for (const Case& c :
         {Case{"with the sale's group", 1, 1}, Case{"without a group on the sale", {}, kGroup}}) {
        json::object sale{
            {"id", 90},
            {"contact",
             json::object{{"id", 7}, {"name", "Tienda Mayorista"}, {"selling_price_group_id", kGroup}}},
            {"sell_lines", json::array{json::object{{"product_id", 5},
                                                    {"variation_id", 50},
                                                    {"quantity", 1},
                                                    {"unit_price_inc_tax", "11.50"}}}}};
        if (c.saleGroup)
            sale["selling_price_group_id"] = *c.saleGroup;
        model.takeOver(Sell(std::move(sale)));
        EXPECT_EQ(model.priceGroup(), c.groupAfter) << c.name;
        ASSERT_EQ(model.ticket().lines().size(), 1u) << c.name;
        EXPECT_EQ(model.ticket().lines()[0].price, Money::fromCents(1150)) << c.name;
        model.reset();
    }
}

// Price groups that load after the ticket came back (a slow or offline start) leave agreed prices
// alone: a held sale taken over, or a ticket kept with its approved card charge, whose total is
// what the card was charged. A ticket the screen priced itself follows the customer's group.
TEST_F(SaleModelTest, PriceGroupsArrivingLateRepriceOnlyTicketsWhosePricesWereNotAgreed) {
    const Contact wholesale(
        json::object{{"id", 7}, {"name", "Tienda Mayorista"}, {"selling_price_group_id", kGroup}});
    // A line as it would be kept with an approved charge. Its 11.50 matches neither the regular
    // 12.35 nor the group's 10.00, so re-pricing from either source would show.
    CartLine agreed;
    agreed.product = soap;
    agreed.variationId = 50;
    agreed.qty = 1;
    agreed.price = Money::fromCents(1150);
    struct Case {
        const char* name;
        std::function<void(PosSaleModel&)> ticket;
        qint64 priceAfter;
    };
    // The lambdas hold references to wholesale and agreed, which are declared outside the loop and
    // outlive every call.
    for (const Case& c : {
             Case{"taken over",
                  [&](PosSaleModel& m) {
                      m.takeOver(Sell(json::object{
                          {"id", 90},
                          {"contact", wholesale.raw()},
                          {"sell_lines", json::array{json::object{{"product_id", 5},
                                                                  {"variation_id", 50},
                                                                  {"quantity", 1},
                                                                  {"unit_price_inc_tax", "11.50"}}}}}));
                  },
                  1150},
             Case{"kept with its card charge",
                  [&](PosSaleModel& m) {
                      // The ticket is restored with a customer who has a price group, so the
                      // agreed price is at risk as soon as groups become available.
                      m.restoreTicket({agreed}, wholesale, std::nullopt, std::nullopt, {});
                  },
                  1150},
             Case{"priced here",
                  [&](PosSaleModel& m) {
                      // Nothing was agreed here: the model priced the line itself, so the
                      // customer's group must take effect, giving the soap's 10.00.
                      m.chooseCustomer(wholesale);
                      awaitTask(m.addProduct(soap, std::nullopt));
                  },
                  1000},
         }) {
        SCOPED_TRACE(c.name);
        // A new model that has not been told about price groups, as at a start where they are
        // still loading.
        PosSaleModel late{kSaleLocation, world.services()};
        late.setCatalog({water, service, soldOut, shirt, soap});
        c.ticket(late);
        ASSERT_EQ(late.ticket().lines().size(), 1u);
        // Comes after the ticket is in place; this order is the point of the test, since the call
        // is what could re-price existing lines.
        late.setHasPriceGroups(true);
        EXPECT_EQ(late.ticket().lines()[0].price, Money::fromCents(c.priceAfter));
    }
}

TEST_F(SaleModelTest, SuspendSendsTheDraftAndReportsFailures) {
    model.setHasPriceGroups(true);
    model.choosePriceGroup(kGroup);
    add(soap);
    // Adding the same variation twice raises the quantity of one line, which is why the draft has
    // a single product with quantity 2.
    add(soap);
    // An older message is set first, so the check further down shows that it was replaced.
    model.setFlash(QStringLiteral("anterior"));
    EXPECT_TRUE(awaitTask(model.suspend()));
    ASSERT_EQ(world.sent.size(), 1u);
    // Refers into world.sent, which stays valid because the second suspend is refused before
    // anything is appended.
    const SellInput& draft = world.sent[0];
    EXPECT_EQ(draft.location_id, kSaleLocation);
    EXPECT_EQ(draft.contact_id, 1);
    EXPECT_EQ(draft.transaction_date, QStringLiteral("2025-03-15 10:42:00"));
    EXPECT_EQ(draft.status, QStringLiteral("draft"));
    EXPECT_EQ(draft.is_suspend, 1);
    // The field is present and holds null, which is not the same as being left out: the request
    // states that there is no agent.
    EXPECT_EQ(draft.commission_agent, NullableField<qint64>(std::in_place, std::nullopt)); // sent as null
    EXPECT_EQ(draft.selling_price_group_id, NullableField<qint64>(std::in_place, kGroup));
    // A suspended sale has not been paid, so the payments field is absent, not an empty list.
    EXPECT_FALSE(draft.payments);
    ASSERT_EQ(draft.products.size(), 1u);
    EXPECT_EQ(draft.products[0].product_id, 5);
    EXPECT_EQ(draft.products[0].variation_id, 50);
    EXPECT_EQ(draft.products[0].quantity, 2);
    EXPECT_EQ(draft.products[0].unit_price, 10); // the group's price
    EXPECT_TRUE(model.ticket().empty());
    EXPECT_EQ(model.flash(), QStringLiteral("Venta suspendida. Otro cajero puede cobrarla."));
    EXPECT_EQ(model.customer()->id(), 1); // the customer stays for the next ticket

    add(soap);
    world.sellRefusal = ApiError(400, "Stock insuficiente");
    // On refusal the server's own text becomes the error, the earlier success message is cleared,
    // and the ticket stays so the cashier can try again.
    EXPECT_FALSE(awaitTask(model.suspend()));
    EXPECT_EQ(model.error(), QStringLiteral("Stock insuficiente"));
    EXPECT_TRUE(model.flash().isEmpty());
    EXPECT_EQ(model.ticket().lines().size(), 1u);
}

TEST_F(SaleModelTest, EnterAddsTheExactCodeElseTheOnlyMatchElseNothing) {
    struct Case {
        const char* typed;
        EnterOutcome outcome;
        std::optional<qint64> variation; // the line that gained one
    };
    // Exact codes are tried first, a variation's before the product's. "CAM" matches a product
    // with two sizes, so one has to be chosen. Text that is no code adds something only when a
    // single product is shown; "a" is found in Agua, Camisa and Pan.
    const Case cases[] = {
        {" cam-m ", EnterOutcome::Added, 41},     // a variation's code, any case, trimmed
        {"7501234", EnterOutcome::Added, 50},     // a barcode in sub_sku
        {"CAM", EnterOutcome::ChooseVariant, {}}, // the product's code: which size?
        {"agu", EnterOutcome::Added, 10},         // the only product the search shows
        {"a", EnterOutcome::NoMatch, {}},         // several shown
        {"zzz", EnterOutcome::NoMatch, {}},
    };
    for (const Case& c : cases) {
        // Empties the ticket before each entry, so the quantity of 1 can come only from the text
        // just typed.
        model.reset();
        EXPECT_EQ(awaitTask(model.enterSearch(QString::fromUtf8(c.typed))), c.outcome) << c.typed;
        if (c.variation)
            EXPECT_EQ(model.ticket().qtyOf(*c.variation), 1) << c.typed;
        else
            EXPECT_TRUE(model.ticket().empty()) << c.typed;
    }
    // This message belongs to the last case, and quotes the text as it was typed.
    EXPECT_EQ(model.error(), QStringLiteral("Sin coincidencia exacta para «zzz»."));
    // Through the same guard as a tap.
    model.reset();
    model.setOverselling(false);
    world.offline = true;
    // The catalog has 3 of this variation and all 3 are reserved, so nothing is left to sell
    // offline.
    reserve(40, 3);
    EXPECT_EQ(awaitTask(model.enterSearch(QStringLiteral("CAM-S"))), EnterOutcome::Refused);
}

TEST(SaleModel, GridListAndDefaultCustomer) {
    const std::vector<Product> catalog{
        Product(json::object{{"id", 1}, {"name", "Agua Pura"}, {"category_id", 1}}),
        Product(json::object{{"id", 2}, {"sku", "AGU-2"}, {"brand_id", 7}}),
        Product(json::object{{"id", 3}}), // neither name nor SKU: never shown
        Product(json::object{{"id", 4}, {"name", "Pan"}, {"sku", "X1"}, {"category_id", 1}}),
    };
    // Reduces the result to ids in the order returned, so the checks also cover that catalog order
    // is kept.
    const auto ids = [&](const QString& text, std::optional<qint64> category = {},
                         std::optional<qint64> brand = {}, int limit = kGridLimit) {
        std::vector<qint64> out;
        for (const Product* p : filterProducts(catalog, text, category, brand, limit))
            out.push_back(p->id());
        return out;
    };
    EXPECT_EQ(ids(QString()), (std::vector<qint64>{1, 2, 4}));
    // Ignores case and looks in both name and SKU: product 1 matches by name, and product 2, which
    // has no name, by its SKU.
    EXPECT_EQ(ids(QStringLiteral("AGU")), (std::vector<qint64>{1, 2}));
    // The leading space is part of the search text here, whereas enterSearch trims what was typed
    // before comparing codes.
    EXPECT_EQ(ids(QStringLiteral(" agua")), (std::vector<qint64>{})); // not trimmed
    EXPECT_EQ(ids(QStringLiteral("x1")), (std::vector<qint64>{4}));
    EXPECT_EQ(ids(QString(), 1), (std::vector<qint64>{1, 4}));
    EXPECT_EQ(ids(QString(), {}, 7), (std::vector<qint64>{2}));
    // Three products would match, and the limit keeps the first two of them.
    EXPECT_EQ(ids(QString(), {}, {}, 2), (std::vector<qint64>{1, 2}));

    const auto contact = [](const char* name) {
        return Contact(json::object{{"id", 1}, {"name", name}});
    };
    struct Case {
        std::vector<const char*> names;
        const char* picked;
    };
    // The whole name must match, ignoring case: "CF 2" is not accepted, and "walk in" may have at
    // most one character between its words. When no name fits, the first contact is used, and an
    // empty list gives none.
    const Case cases[] = {
        {{"Ana", "CONSUMIDOR FINAL", "cf"}, "CONSUMIDOR FINAL"},
        {{"Ana", "CF"}, "CF"},
        {{"Ana", "Walk-In Customer"}, "Walk-In Customer"},
        {{"Ana", "walkin"}, "walkin"},
        {{"Ana", "walk  in"}, "Ana"}, // two characters between: not it
        {{"Ana", "CF 2"}, "Ana"},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<Contact> answer;
        for (const char* n : c.names)
            answer.push_back(contact(n));
        const std::optional<Contact> got = pickCF(answer);
        // Asserted, not merely expected, so that a missing or unwanted result ends the test before
        // the name is compared.
        ASSERT_EQ(got.has_value(), c.picked != nullptr);
        if (got)
            EXPECT_EQ(got->name(), QString::fromUtf8(c.picked));
    }
}
