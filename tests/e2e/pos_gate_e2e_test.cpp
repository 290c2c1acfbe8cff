// The point of sale's entry in the whole program against erp-sim: a cashier opens a register at a
// branch and lands on the sale screen; leaving the POS unmounts it; a restart with the server down
// goes straight back to selling from the branch's catalog on the device.

#include "components/ui/select.h"
#include "features/pos/cash_register_gate.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_screen.h"
#include "features/pos/sale_model.h"
#include "lib/auth.h"
#include "lib/json_util.h"
#include "lib/offline_db.h"
#include "lib/pos_store.h"
#include "lib/query/query_client.h"
#include "support/await_task.h"
#include "support/pos_fixture.h"
#include "support/settle.h"
#include "support/wait_until.h"

#include <QPointer>

using namespace vdr;
using namespace vdr::test;

namespace {

class PosGateE2E : public ProgramTest {};

} // namespace

TEST_F(PosGateE2E, ACashierOpensARegisterAndARestartWithoutTheServerSellsOn) {
    ASSERT_TRUE(signIn("cajero", "cajero123"));
    auto* link = waitForWidget<QAbstractButton>(QStringLiteral("nav-pos"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), QStringLiteral("Punto de venta"));

    ASSERT_TRUE(openModule(QStringLiteral("/pos")));
    EXPECT_TRUE(shell()->isPosLayout());
    auto* gate = waitForWidget<CashRegisterGate>();
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->locationField()->currentText(), QStringLiteral("Central Zona 1")); // the first branch
    EXPECT_FALSE(gate->showsForeignLine());

    sim().clearRequestLog();
    ASSERT_TRUE(openRegister(QStringLiteral("Sucursal Mixco"), QStringLiteral("1,250.50")));
    const json::array opened = sim().requestLog(10, "cash-register");
    ASSERT_EQ(opened.size(), 1u);
    const json::value body = *parseJson(std::string(opened[0].at("body").as_string()));
    EXPECT_EQ(body.at("location_id").to_number<qint64>(), 2);
    EXPECT_EQ(Money::fromWire(Num(body.at("initial_amount"))).cents(), 125050);

    ASSERT_TRUE(usePos().openRegister());
    const OpenRegister reg = *usePos().openRegister();
    EXPECT_TRUE(reg.id.has_value());
    EXPECT_EQ(reg.locationId, 2);
    EXPECT_EQ(reg.locationName, QStringLiteral("Sucursal Mixco"));
    EXPECT_EQ(reg.initialAmount.cents(), 125050);
    // The gate warmed the branch's catalog; the sale screen sells from it.
    const std::optional<QString> tenant = useAuth().state().tenant;
    const std::optional<json::value> warmed = queryClient().getQueryData(catalogQueryKey(2, tenant));
    ASSERT_TRUE(warmed);
    const std::size_t branchProducts = warmed->as_array().size();
    EXPECT_GT(branchProducts, 0u);
    auto* sale = waitForWidget<PosSale>();
    ASSERT_TRUE(sale);
    VDR_WAIT_EQ_T(sale->model().catalog().size(), branchProducts, kWaitMs);
    EXPECT_EQ(sim().requestLog(50, "^/connector/api/product$").size(), 1u); // no second catalog request

    // "Salir del POS" unmounts the sale screen; coming back goes straight to selling.
    QPointer<PosSale> left = sale;
    ASSERT_TRUE(clickButton(QStringLiteral("Salir del POS")));
    VDR_WAIT_TRUE_T(!left, kWaitMs);
    EXPECT_FALSE(shell()->isPosLayout());
    ASSERT_TRUE(openModule(QStringLiteral("/pos")));
    ASSERT_TRUE(waitForWidget<PosSale>());
    ASSERT_TRUE(waitForSavedQueryCache()); // the query cache is saved after a quiet spell

    // The server goes away and the till is restarted: no sign-in, no gate, the same catalog.
    sim().down();
    restart();
    VDR_WAIT_TRUE_T(shell() && shell()->isVisible(), kWaitMs);
    ASSERT_TRUE(openModule(QStringLiteral("/pos")));
    sale = waitForWidget<PosSale>();
    ASSERT_TRUE(sale);
    auto* screen = qobject_cast<PosScreen*>(shell()->currentScreen());
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->gate());
    EXPECT_EQ(usePos().openRegister()->locationId, 2);
    VDR_WAIT_EQ_T(sale->model().catalog().size(), branchProducts, kWaitMs);
}

TEST_F(PosGateE2E, TheRegisterBelongsToTheDeviceNotToTheUser) {
    ASSERT_TRUE(signIn("cajero", "cajero123"));
    ASSERT_TRUE(openRegister(QStringLiteral("Central Zona 1")));
    EXPECT_EQ(usePos().openRegister()->initialAmount.cents(), 0); // blank float

    // Another till: its own data folders, nothing open there yet.
    useDevice(1);
    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/pos")));
    ASSERT_TRUE(waitForWidget<CashRegisterGate>());
    ASSERT_TRUE(openRegister(QStringLiteral("Sucursal Mixco"), QStringLiteral("50")));
    EXPECT_EQ(usePos().openRegister()->locationId, 2);

    // Back at the first till, someone else signs in: the register opened there is still open.
    useDevice(0);
    ASSERT_TRUE(clickButton(QStringLiteral("Cerrar sesión")));
    ASSERT_TRUE(signIn("gerente", "gerente123"));
    ASSERT_TRUE(openModule(QStringLiteral("/pos")));
    ASSERT_TRUE(waitForWidget<PosSale>());
    EXPECT_EQ(usePos().openRegister()->locationId, 1);
    EXPECT_EQ(usePos().openRegister()->locationName, QStringLiteral("Central Zona 1"));
}
