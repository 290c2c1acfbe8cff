/*
 * Exercises the business operations against a running simulator: reading reference data, editing
 * locations and users, checking permissions and charging a card terminal. The fixture signs in as
 * admin before each test, and the tests await results through run() or catch the expected error
 * through failure(). The simulator process is shared by the whole suite, so the tests that edit
 * data or enable terminals finish with reset().
 */
#include "erp_sim_fixture.h"
#include "lib/erp/business.h"

#include <algorithm>

using namespace vdr;
using namespace vdr::test;

namespace {

using BusinessSim = ErpSimTest;

// The result points into the vector passed in, or is null when no record has the id. Calling it on
// a temporary, as in byId(run(getUsers()), 5)->firstName(), works only within that one expression.
template <typename R> const R* byId(const std::vector<R>& records, qint64 id) {
    auto it = std::find_if(records.begin(), records.end(), [id](const R& r) { return r.id() == id; });
    return it == records.end() ? nullptr : &*it;
}

TEST_F(BusinessSim, ReadsTheBusinessReferenceData) {
    const auto locations = run(getLocations());
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[0].name(), "Central Zona 1");

    const auto central = run(getLocation(1));
    ASSERT_TRUE(central);
    const auto methods = central->paymentMethods();
    ASSERT_FALSE(methods.empty());
    EXPECT_EQ(methods.front().name(), "cash");
    EXPECT_FALSE(methods.front().label().isEmpty());
    EXPECT_FALSE(run(getLocation(3))->invoiceLayoutId()); // the warehouse has no invoice layout

    const auto formats = run(getInvoiceFormats());
    EXPECT_FALSE(formats.schemes().empty());
    EXPECT_FALSE(formats.layouts().empty());

    const auto users = run(getUsers());
    const ErpUser* storekeeper = byId(users, 6);
    ASSERT_TRUE(storekeeper);
    EXPECT_FALSE(storekeeper->isActive());
    EXPECT_EQ(userName(*storekeeper), "bodega"); // only a user name
    ASSERT_TRUE(byId(users, 1));
    EXPECT_TRUE(byId(users, 1)->isActive());

    const auto groups = run(getSellingPriceGroups());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name(), "Mayorista");

    const auto details = run(getBusinessDetails());
    EXPECT_EQ(details.name(), "Comercial La Ceiba");
    EXPECT_FALSE(details.allowOverselling());
}

TEST_F(BusinessSim, PermissionsAreTheSignedInUsers) {
    signIn("gerente", "gerente123");
    const QStringList permissions = run(getMyPermissions());
    for (const char* name : {"dashboard.data", "profit_loss_report.view", "sell.view"})
        EXPECT_TRUE(permissions.contains(name)) << name;
    // Signing in again overwrites the stored token and tenant, so the next permissions call is
    // made as the cashier instead of the manager.
    signIn("cajero", "cajero123");
    EXPECT_FALSE(run(getMyPermissions()).contains("profit_loss_report.view"));
}

TEST_F(BusinessSim, EditsLocationsAndUsers) {
    LocationEdit edit;
    edit.city = "Mixco";
    // An explicit null clears the invoice scheme; the read below must come back without one.
    edit.invoice_scheme_id = nullptr;
    run(updateLocation(2, edit));
    const auto mixco = run(getLocation(2));
    EXPECT_EQ(mixco->city(), QString("Mixco"));
    EXPECT_FALSE(mixco->invoiceSchemeId());

    LocationEdit bad;
    bad.email = "sin-arroba";
    const ApiError invalid = failure<ApiError>(updateLocation(2, bad));
    EXPECT_EQ(invalid.status(), 422);
    EXPECT_EQ(invalid.message(), "El correo no es válido.");

    UserChanges changes;
    changes.first_name = "Valeria";
    changes.is_active = true;
    run(updateUser(5, changes));
    EXPECT_EQ(byId(run(getUsers()), 5)->firstName(), QString("Valeria"));
    EXPECT_EQ(failure<ApiError>(updateUser(9999, changes)).status(), 404);
    sim().reset();
}

TEST_F(BusinessSim, ChargesACardTerminal) {
    sim().setTerminalsEnabled(true);
    const auto service = run(getTerminals());
    EXPECT_TRUE(service.enabled());
    ASSERT_FALSE(service.terminals().empty());
    const qint64 terminal = service.terminals().front().id();

    ChargeRequest charge;
    charge.terminal_db_id = terminal;
    charge.amount = 125.5;
    charge.currency = "GTQ";
    const auto approved = run(chargeTerminal(charge));
    EXPECT_TRUE(approved.success());
    EXPECT_TRUE(approved.chargeId());

    charge.amount = 10.13; // the sim declines these cents
    const auto declined = run(chargeTerminal(charge));
    // A declined card is a normal answer with success false and a message, whereas the zero amount
    // below is refused as an error with status 422.
    EXPECT_FALSE(declined.success());
    EXPECT_TRUE(declined.message());

    charge.amount = 0;
    EXPECT_EQ(failure<ApiError>(chargeTerminal(charge)).status(), 422);
    sim().reset();
}

TEST_F(BusinessSim, FailuresReachTheCaller) {
    sim().down();
    failure<OfflineError>(getLocations());
    sim().up();
    // The simulator has to be up again before the token is spoiled, so that the failure is a
    // rejected session (401) and not an unreachable server. The next test's SetUp signs in afresh
    // and replaces the bad token.
    QCoro::waitFor(secureStore().set(STORE_KEYS.token, json::value("not-a-session")));
    EXPECT_EQ(failure<ApiError>(getUsers()).status(), 401);
}

} // namespace
