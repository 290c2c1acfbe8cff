// Ajuste de stock and Transferencias: the lists loading, with records, empty and failed; a
// record's detail; the adjustment form with lines; the transfer form with the same-branch notice;
// the transfer form at the window's minimum size.

// The shared tour header leans on these being seen first.
#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/input.h"
#include "components/ui/select.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/stock/product_picker.h"
#include "features/stock/product_search_panel.h"
#include "features/stock/stock_screens.h"
#include "host/app_identity.h"
#include "tour_support.h"

#include <QScrollArea>

namespace vdr::tour {
namespace {

StockMovesScreen* stockScreen(Tour& t) {
    return t.app().shell() ? qobject_cast<StockMovesScreen*>(t.app().shell()->currentScreen()) : nullptr;
}

void openList(Tour& t, const char* path) {
    t.signIn("admin", "admin123");
    t.open(path);
    VDR_WAIT_TRUE_T(stockScreen(t) && stockScreen(t)->model().rowCount() > 0, kWait);
    t.settle();
}

// The form with the catalog's tiles, searched for `search`, and the tiles of these variations
// pressed (a repeated id is one more unit).
StockMoveForm* openForm(Tour& t, const char* path, const QString& search, std::vector<int> tiles) {
    openList(t, path);
    stockScreen(t)->openForm();
    StockMoveForm* form = stockScreen(t)->form();
    EXPECT_TRUE(form);
    if (!form)
        return nullptr;
    ProductSearchPanel* panel = form->picker()->search();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->model().rowCount() > 0; }, kWait));
    QTest::keyClicks(panel->field(), search);
    for (int row : tiles)
        panel->list()->activateRow(row);
    t.settle();
    return form;
}

const std::vector<Shot> kStockShots{
    {"90-stock-adjustments",
     [](Tour& t) {
         openList(t, "/stock-adjustment");
     }},
    {"91-stock-adjustments-loading",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         t.sim().delayNext("/connector/api/stock-adjustment$", 2500);
         t.open("/stock-adjustment");
     },
     [](Tour& t) {
         VDR_WAIT_TRUE_T(stockScreen(t) && stockScreen(t)->model().rowCount() > 0, kWait);
     }},
    {"92-stock-transfers-empty",
     [](Tour& t) {
         t.sim().failNext("/connector/api/stock-transfer$", 200, 1,
                          boost::json::object{{"data", boost::json::array{}}});
         t.signIn("admin", "admin123");
         t.open("/stock-transfer");
         t.settle(600);
     }},
    {"93-stock-transfers-error",
     [](Tour& t) {
         t.sim().failNext("/connector/api/stock-transfer$", 500, 2);
         t.signIn("admin", "admin123");
         t.open("/stock-transfer");
         t.settle(1200);
     }},
    {"94-stock-transfers",
     [](Tour& t) {
         openList(t, "/stock-transfer");
     }},
    {"95-stock-adjustment-detail",
     [](Tour& t) {
         openList(t, "/stock-adjustment");
         stockScreen(t)->list()->list()->activateRow(0);
         t.settle(600);
     }},
    {"96-stock-adjustment-form",
     [](Tour& t) {
         openForm(t, "/stock-adjustment", QStringLiteral("camiseta"), {0, 0, 0, 2});
     }},
    {"97-stock-transfer-form-same-branch",
     [](Tour& t) {
         StockMoveForm* form = openForm(t, "/stock-transfer", QStringLiteral("coca"), {0, 0});
         ASSERT_TRUE(form);
         form->destinationSelect()->setValue(form->branchSelect()->value());
         t.settle();
     }},
    {"98-stock-transfer-form-minimum-size",
     [](Tour& t) {
         t.app().resize(host::kMinimumWindowSize);
         StockMoveForm* form = openForm(t, "/stock-transfer", QStringLiteral("agua"), {0});
         ASSERT_TRUE(form);
         auto* scroll = t.app().findChild<QScrollArea*>(QStringLiteral("shellContent"));
         ASSERT_TRUE(scroll);
         EXPECT_EQ(cutTexts(form, scroll->viewport()), QStringList());
     }},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Stock, ScreenTour, ::testing::ValuesIn(kStockShots), shotName);

} // namespace vdr::tour
