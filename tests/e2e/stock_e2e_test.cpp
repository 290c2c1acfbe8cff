// Stock movements in the whole program against erp-sim: a transfer moves the goods from one
// branch to the other on the server, and an adjustment of a product's second variation takes
// that variation's stock down, valued at its cost.

#include "components/ui/action_list.h"
#include "features/stock/product_search_panel.h"
#include "features/stock/stock_screens.h"
#include "lib/json_util.h"
#include "lib/money.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Moves stock through the picker and the transfer and adjustment forms, then checks quantities and
// records in erp-sim. Each test notes the stock and the existing records first, drives the form,
// and finds what it created by comparing the record lists by id. Stock is checked as a difference
// from that first reading, so the tests don't depend on the seeded quantities. The last test loses
// the server's answer on purpose and sends the same form again.
class StockE2E : public ProgramTest {
protected:
    // Clicks the picker's tile whose name is `name`, once the search shows it.
    bool clickTile(const QString& name) {
        // Fails softly with false, so the caller has to wrap it in an ASSERT to stop the test.
        auto* panel = waitForWidget<ProductSearchPanel>();
        if (!panel)
            return false;
        ui::ActionList* tiles = panel->list();
        int row = -1;
        // The model is scanned afresh on each poll because search results can arrive late or
        // replace the earlier rows; `row` holds the match from the poll that succeeded.
        const bool shown = QTest::qWaitFor(
            [&] {
                for (int r = 0; r < panel->model().rowCount(); ++r)
                    if (panel->model().choiceAt(r).name == name) {
                        row = r;
                        return true;
                    }
                return false;
            },
            kWaitMs);
        if (!shown) {
            // The caller's ASSERT would only report false, so the tile's name is recorded here.
            ADD_FAILURE() << "no tile " << name.toStdString();
            return false;
        }
        // Scrolling comes first because visualRect gives the tile's place in the viewport; for a
        // tile out of view the click would land outside. The click goes to the viewport, which is
        // where an item view receives the mouse.
        const QModelIndex tile = tiles->model()->index(row, 0);
        tiles->scrollTo(tile);
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->visualRect(tile).center());
        return true;
    }

    // Back in list mode, with the record among the rows.
    bool listShows(const QString& title) {
        // While the form is still open the loop condition is false at once, so the poll answers
        // false and tries again; a matching row counts only once the form is gone.
        auto* screen = waitForWidget<StockMovesScreen>();
        return screen && QTest::qWaitFor(
                             [&] {
                                 for (int r = 0; !screen->form() && r < screen->model().rowCount(); ++r)
                                     if (screen->model().rowAt(r).title == title)
                                         return true;
                                 return false;
                             },
                             kWaitMs);
    }

    // Asks for up to 50 records, so a new one has to be among those for added() to find it.
    json::array records(const char* path) {
        const auto session = sim().login();
        return sim().get(std::string(path) + "?per_page=50", session).json().at("data").as_array();
    }
    // The records of `after` that `before` did not have.
    static json::array added(const json::array& before, const json::array& after) {
        // Compares ids only, so order doesn't matter: before 1, 2 and after 3, 2, 1 gives just 3.
        json::array out;
        for (const json::value& r : after)
            if (std::none_of(before.begin(), before.end(),
                             [&](const json::value& b) { return b.at("id") == r.at("id"); }))
                out.push_back(r);
        return out;
    }
};

} // namespace

TEST_F(StockE2E, ATransferMovesStockFromOneBranchToTheOther) {
    constexpr qint64 cola = 2; // variation 2 of product 2
    // Both branches are read, so that goods leaving one without reaching the other, or the
    // reverse, can't pass.
    const double central = sim().stock(cola, 1);
    const double mixco = sim().stock(cola, 2);
    const json::array before = records("connector/api/stock-transfer");

    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/stock-transfer")));
    ASSERT_TRUE(clickButton(QStringLiteral("Nueva transferencia")));
    ASSERT_TRUE(typeInto(QStringLiteral("Buscar producto…"), QStringLiteral("coca-cola 600")));
    // Three clicks on the same tile make one line of three units, which is why the button below
    // still counts 1 product.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(clickTile(QStringLiteral("Coca-Cola 600 ml")));
    ASSERT_TRUE(clickButton(QStringLiteral("Transferir (1 productos)")));

    // The change at the destination is the sign that the server has booked the transfer; the
    // records are read only after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().stock(cola, 2) != mixco; }, kWaitMs));
    const json::array created = added(before, records("connector/api/stock-transfer"));
    // Exactly one new record: more would mean a double booking, and none would leave created[0]
    // without an element.
    ASSERT_EQ(created.size(), 1u);
    const json::object& transfer = created[0].as_object();
    EXPECT_TRUE(listShows(toQString(transfer.at("ref_no").as_string())));
    // The same three units must leave branch 1 and enter branch 2.
    EXPECT_EQ(sim().stock(cola, 1), central - 3);
    EXPECT_EQ(sim().stock(cola, 2), mixco + 3);
    // Compared as JSON numbers, so an id stored as the text "1" would not pass.
    EXPECT_EQ(transfer.at("location_id"), json::value(1));
    EXPECT_EQ(transfer.at("transfer_location_id"), json::value(2));
}

TEST_F(StockE2E, AnAdjustmentOfASecondVariationIsValuedAtItsCost) {
    const auto session = sim().login();
    const json::value product = sim().get("connector/api/product/6", session).json();
    // A reference into `product`, which must stay alive while it is used. The last index, 1, picks
    // the second variation.
    const json::value& variation =
        product.at("data").as_array().at(0).at("product_variations").at(0).at("variations").at(1);
    const qint64 variationId = variation.at("id").to_number<qint64>();
    // The variation's name completes the tile's text, which is how the picker tells the product's
    // variations apart.
    const QString size = toQString(variation.at("name").as_string());
    // Read from the server so that the expected total follows the seeded price instead of a fixed
    // number.
    const Money cost = Money::fromWire(Num(variation.at("default_purchase_price")));
    const double stockBefore = sim().stock(variationId, 1);
    const json::array before = records("connector/api/stock-adjustment");

    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/stock-adjustment")));
    ASSERT_TRUE(clickButton(QStringLiteral("Nuevo ajuste")));
    ASSERT_TRUE(typeInto(QStringLiteral("Buscar producto…"), QStringLiteral("camiseta vandoria")));
    ASSERT_TRUE(clickTile(QStringLiteral("Camiseta Vandoria · ") + size));
    // The second click raises the same line to two units rather than adding a line, so the button
    // still says 1 product.
    ASSERT_TRUE(clickTile(QStringLiteral("Camiseta Vandoria · ") + size));
    ASSERT_TRUE(clickButton(QStringLiteral("Registrar ajuste (1 productos)")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().stock(variationId, 1) != stockBefore; }, kWaitMs));
    const json::array created = added(before, records("connector/api/stock-adjustment"));
    ASSERT_EQ(created.size(), 1u);
    const json::object& adjustment = created[0].as_object();
    EXPECT_TRUE(listShows(toQString(adjustment.at("ref_no").as_string())));
    EXPECT_EQ(sim().stock(variationId, 1), stockBefore - 2);
    // Stock alone shows the quantity; the line's variation id shows that the adjustment itself
    // names the second variation.
    const json::value& line = adjustment.at("stock_adjustment_lines").as_array().at(0);
    EXPECT_EQ(line.at("variation_id").to_number<qint64>(), variationId);
    // The total is unit cost times the two units: a cost of 35.00 would give 70.00.
    EXPECT_EQ(Money::fromWire(Num(adjustment.at("final_total"))), cost.times(2));
}

TEST_F(StockE2E, ATransferWhoseAnswerIsLostIsRecordedOnceWhenSentAgain) {
    constexpr qint64 cola = 2;
    // Both readings are taken before the first send, since that send already changes the server.
    const double central = sim().stock(cola, 1);
    const json::array before = records("connector/api/stock-transfer");

    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/stock-transfer")));
    ASSERT_TRUE(clickButton(QStringLiteral("Nueva transferencia")));
    ASSERT_TRUE(typeInto(QStringLiteral("Buscar producto…"), QStringLiteral("coca-cola 600")));
    ASSERT_TRUE(clickTile(QStringLiteral("Coca-Cola 600 ml")));
    // The server books it, and its answer never arrives.
    sim().stallBody("connector/api/stock-transfer$", -1, 1, "POST");
    ASSERT_TRUE(clickButton(QStringLiteral("Transferir (1 productos)")));
    // The client can only report a failure, as it has no way to know that the transfer was booked.
    ASSERT_NE(waitForWidget<QLabel>([](QLabel* l) {
                  return l->text() == QStringLiteral("No se pudo registrar la transferencia.");
              }),
              nullptr);
    // One unit has already left, which proves that the first send was booked and that the next
    // press is a true repeat.
    EXPECT_EQ(sim().stock(cola, 1), central - 1);

    // Pressed again without refilling anything: the form must still hold the line after the
    // failure.
    ASSERT_TRUE(clickButton(QStringLiteral("Transferir (1 productos)")));
    auto* screen = waitForWidget<StockMovesScreen>();
    ASSERT_TRUE(screen);
    // The form closing marks the second send as accepted, so the counts below are taken after both
    // attempts.
    VDR_WAIT_TRUE_T(!screen->form(), kWaitMs);
    EXPECT_EQ(added(before, records("connector/api/stock-transfer")).size(), 1u);
    // A repeat booked as a new transfer would leave central - 2 here and two records in the check
    // above.
    EXPECT_EQ(sim().stock(cola, 1), central - 1);
}
