// The cash count that closes the register: a drawer a little short, and a count the field refuses.
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "features/dashboard/dashboard_widgets.h" // the shared tour fixture waits on its cards
#include "features/pos/pos_sale.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/register_close_dialog.h"
#include "features/pos/register_tally.h"
#include "features/pos/sale_model.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "tour_support.h"

#include <QCoro/QCoroTask>

namespace vdr::tour {
namespace {

// The sale screen of the cashier's first branch in a window of its own, with a morning of sales
// this device recorded: cash with change, a card, a sale kept offline.
PosSale* saleWithSales(Tour& t) {
    t.signIn("cajero", "cajero123");
    OpenRegister reg;
    reg.id = 1;
    const std::vector<AuthLocation> locations = useBusiness().locations;
    reg.locationId = locations.empty() ? 1 : locations.front().locationId().value_or(1);
    reg.locationName = locations.empty() ? QStringLiteral("Sucursal") : locations.front().name();
    reg.openedAt = clock::nowMs() - 8 * 3'600'000LL;
    reg.initialAmount = Money::fromCents(50000);
    const auto cash = [](std::int64_t cents) {
        return TallyPayment{kCash, QStringLiteral("Efectivo"), Money::fromCents(cents)};
    };
    QCoro::waitFor(
        registerTally().record(reg, TallySale{"t-1", false, {cash(20000)}, Money::fromCents(3250)}));
    QCoro::waitFor(registerTally().record(
        reg, TallySale{"t-2", false, {{kCard, QStringLiteral("Tarjeta"), Money::fromCents(8900)}}, Money()}));
    QCoro::waitFor(registerTally().record(reg, TallySale{"t-3", true, {cash(4575)}, Money()}));
    auto* sale = new PosSale(reg);
    sale->resize(1280, 832);
    sale->show();
    t.capture(sale);
    EXPECT_TRUE(QTest::qWaitFor([sale] { return !sale->model().catalog().empty(); }, kWait));
    t.settle();
    return sale;
}

void count(Tour& t, PosSale& sale, const QString& typed) {
    QTest::mouseClick(sale.header()->closeButton(), Qt::LeftButton);
    auto* field =
        sale.closeDialog()->modal().body()->findChild<ui::Input*>(QStringLiteral("closeCountedAmount"));
    ASSERT_TRUE(field);
    field->selectAll();
    QTest::keyClicks(field, typed);
    t.settle();
}

const std::vector<Shot> kCloseRegisterShots = {
    {"56-pos-close-register-short",
     [](Tour& t) {
         PosSale* sale = saleWithSales(t);
         count(t, *sale, QStringLiteral("710.00"));
         EXPECT_TRUE(sale->closeDialog()->model().differenceIsShort());
     }},
    {"57-pos-close-register-refused-count",
     [](Tour& t) {
         PosSale* sale = saleWithSales(t);
         count(t, *sale, QStringLiteral("713,25"));
         EXPECT_FALSE(sale->closeDialog()->model().canConfirm());
     }},
};

INSTANTIATE_TEST_SUITE_P(CloseRegister, ScreenTour, ::testing::ValuesIn(kCloseRegisterShots), shotName);

} // namespace
} // namespace vdr::tour
