/*
 * Exercises the calls for locations, users, terminals and business settings from both ends: the
 * request that goes out, and the values read from a prepared reply. The wire tests hand a table to
 * checkWire and run each call through the shared fixture, while the BusinessLocal tests feed JSON
 * straight to the readers. Together they pin the server's loose typing, where ids, flags and
 * amounts may come as numbers, text or booleans.
 */
#include "erp_wire_support.h"
#include "lib/erp/business.h"

using namespace vdr;
using namespace vdr::test;

namespace {

using BusinessWire = ErpWireTest;

// A row holds a label, the reply, the call with its checks, and then the expected method, path and
// body. The GET rows give nullptr for the body.
TEST_F(BusinessWire, EveryOperationOnTheWire) {
    checkWire({
        {"getLocations",
         R"({"data":[{"id":1,"name":"Central","location_id":"BL0001"},{"id":"2","name":"Norte"}]})",
         [&] {
             auto locations = run(getLocations());
             // ASSERT leaves just this lambda, before the indexing below could run past the end.
             ASSERT_EQ(locations.size(), 2u);
             EXPECT_EQ(locations[0].name(), "Central");
             EXPECT_EQ(locations[0].locationId(), QString("BL0001"));
             // The second id arrives as the text "2" and still reads as a number.
             EXPECT_EQ(locations[1].id(), 2);
             // A missing code is an empty optional, not an empty string.
             EXPECT_FALSE(locations[1].locationId());
         },
         "GET", "/connector/api/business-location", nullptr},
        {"getLocation answered inside a list",
         R"({"data":[{"id":4,"name":"Norte","invoice_scheme_id":2,"invoice_layout_id":null,"payment_methods":[
             {"name":"cash","label":"Efectivo","account_id":null},{"name":"custom_pay_1","label":"Vale","account_id":"7"}]}]})",
         [&] {
             // One location is asked for, but the reply wraps it in a list. The next row sends a
             // plain object under data, and getLocation has to accept both.
             auto loc = run(getLocation(4));
             ASSERT_TRUE(loc);
             EXPECT_EQ(loc->name(), "Norte");
             EXPECT_EQ(loc->invoiceSchemeId(), 2);
             EXPECT_FALSE(loc->invoiceLayoutId());
             auto methods = loc->paymentMethods();
             ASSERT_EQ(methods.size(), 2u);
             EXPECT_EQ(methods[0].name(), "cash");
             // A null account stays empty, while the text "7" of the second method becomes the
             // number 7.
             EXPECT_FALSE(methods[0].accountId());
             EXPECT_EQ(methods[1].label(), "Vale");
             EXPECT_EQ(methods[1].accountId(), 7);
         },
         "GET", "/connector/api/business-location/4", nullptr},
        {"getLocation answered as an object", R"({"data":{"id":5,"name":"Sur","city":"Xela"}})",
         [&] {
             auto loc = run(getLocation(5));
             ASSERT_TRUE(loc);
             EXPECT_EQ(loc->city(), QString("Xela"));
         },
         "GET", "/connector/api/business-location/5", nullptr},
        {"getLocation with an empty list", R"({"data":[]})", [&] { EXPECT_FALSE(run(getLocation(6))); },
         "GET", "/connector/api/business-location/6", nullptr},
        {"updateLocation clearing the scheme", R"({"data":{"id":4}})",
         [&] {
             // An edit field has three states. Left unset it is not sent, so the stored value is
             // not mentioned; nullptr is sent as null to clear it; an empty string is sent as it
             // is. Here name, website and invoice_scheme_id go out, and invoice_layout_id does
             // not.
             LocationEdit edit;
             edit.name = "Sucursal Sur";
             edit.website = "";
             edit.invoice_scheme_id = nullptr;
             auto answer = run(updateLocation(4, edit));
             // The answer comes back whole, with its data envelope, unlike the records that
             // getLocation unwraps.
             EXPECT_EQ(answer, J(R"({"data":{"id":4}})"));
         },
         "PUT", "/connector/api/business-location/4",
         R"({"name":"Sucursal Sur","website":"","invoice_scheme_id":null})"},
        {"updateLocation setting the layout", R"({})",
         [&] {
             LocationEdit edit;
             edit.invoice_layout_id = 3;
             run(updateLocation(4, edit));
         },
         "PUT", "/connector/api/business-location/4", R"({"invoice_layout_id":3})"},
        {"getInvoiceFormats",
         R"({"schemes":[{"id":1,"name":"FEL","prefix":"A-"}],"layouts":[{"id":2,"name":"Ticket"}]})",
         [&] {
             // Schemes and layouts sit at the top level of this reply, with no data envelope
             // around them.
             auto formats = run(getInvoiceFormats());
             ASSERT_EQ(formats.schemes().size(), 1u);
             EXPECT_EQ(formats.schemes()[0].prefix(), QString("A-"));
             EXPECT_EQ(formats.layouts()[0].name(), "Ticket");
         },
         "GET", "/connector/api/invoice-formats", nullptr},
        {"getUsers",
         R"({"data":[{"id":7,"username":"ana","is_active":1,"role_name":"Cajero#1"},{"id":8,"is_active":false}]})",
         [&] {
             auto users = run(getUsers());
             ASSERT_EQ(users.size(), 2u);
             // The flag is 1 for the first user and false for the second; both spellings must be
             // understood.
             EXPECT_TRUE(users[0].isActive());
             EXPECT_EQ(users[0].roleName(), QString("Cajero#1"));
             EXPECT_FALSE(users[1].isActive());
         },
         "GET", "/connector/api/user", nullptr},
        {"getMyPermissions", R"({"data":{"id":7,"all_permissions":["sell.view","dashboard.data"]}})",
         [&] {
             EXPECT_EQ(run(getMyPermissions()), QStringList({"sell.view", "dashboard.data"}));
         },
         "GET", "/connector/api/user/loggedin", nullptr},
        {"getMyPermissions without the member", R"({"data":{"id":7}})",
         [&] { EXPECT_TRUE(run(getMyPermissions()).isEmpty()); }, "GET", "/connector/api/user/loggedin",
         nullptr},
        {"updateUser", R"({"data":{"id":9}})",
         [&] {
             // Booleans travel as numbers, so false becomes 0. It still has to be sent: leaving it
             // out would look the same as a change that does not touch the flag.
             UserChanges changes;
             changes.first_name = "Ana";
             changes.email = "ana@example.com";
             changes.is_active = false;
             run(updateUser(9, changes));
         },
         "PUT", "/connector/api/user/9", R"({"first_name":"Ana","email":"ana@example.com","is_active":0})"},
        {"getSellingPriceGroups", R"({"data":[{"id":1,"name":"Mayorista"}]})",
         [&] {
             auto groups = run(getSellingPriceGroups());
             ASSERT_EQ(groups.size(), 1u);
             EXPECT_EQ(groups[0].name(), "Mayorista");
         },
         "GET", "/connector/api/selling-price-group", nullptr},
        {"getTerminals",
         R"({"enabled":true,"terminals":[{"id":3,"terminal_id":"TRM-1","name":"Caja 1","location":"Central"}]})",
         [&] {
             // A terminal has a numeric id, 3, and a text terminalId, "TRM-1". The charge requests
             // below carry a number in terminal_db_id.
             auto t = run(getTerminals());
             EXPECT_TRUE(t.enabled());
             ASSERT_EQ(t.terminals().size(), 1u);
             EXPECT_EQ(t.terminals()[0].id(), 3);
             EXPECT_EQ(t.terminals()[0].terminalId(), "TRM-1");
         },
         "GET", "/api/pos/recurrente/terminals", nullptr},
        {"chargeTerminal refused", R"({"success":false,"message":"Tarjeta rechazada"})",
         [&] {
             // A refusal described in the reply's body is returned as a result and does not throw.
             // Callers therefore have to test success() as well as catch ApiError.
             ChargeRequest charge;
             charge.terminal_db_id = 3;
             charge.amount = 125.5;
             charge.currency = "GTQ";
             auto result = run(chargeTerminal(charge));
             EXPECT_FALSE(result.success());
             EXPECT_EQ(result.message(), QString("Tarjeta rechazada"));
         },
         "POST", "/api/pos/recurrente/charge", R"({"terminal_db_id":3,"amount":125.5,"currency":"GTQ"})"},
        {"chargeTerminal accepted", R"({"success":true,"id":98765})",
         [&] {
             // The currency is unset and so missing from the body, while transaction_id appears
             // because it is set.
             ChargeRequest charge;
             charge.terminal_db_id = 3;
             charge.amount = 100;
             charge.transaction_id = 55;
             auto result = run(chargeTerminal(charge));
             EXPECT_TRUE(result.success());
             // The charge id arrives as a number and is kept as text.
             EXPECT_EQ(result.chargeId(), QString("98765"));
         },
         "POST", "/api/pos/recurrente/charge", R"({"terminal_db_id":3,"amount":100,"transaction_id":55})"},
        {"getBusinessDetails",
         R"({"data":{"name":"Tienda","currency":{"code":"GTQ","symbol":"Q"},"pos_settings":{"allow_overselling":"1"}}})",
         [&] {
             // The currency code and symbol are lifted out of the nested currency object.
             auto details = run(getBusinessDetails());
             EXPECT_EQ(details.name(), "Tienda");
             EXPECT_EQ(details.currencyCode(), QString("GTQ"));
             EXPECT_EQ(details.currencySymbol(), QString("Q"));
             EXPECT_TRUE(details.allowOverselling());
         },
         "GET", "/connector/api/business-details", nullptr},
    });
}

TEST_F(BusinessWire, ServerErrorsReachTheCaller) {
    // The field holds two messages, and the error carries the first one.
    answer(422, R"({"errors":{"email":["El correo ya existe.","otro"]}})");
    try {
        UserChanges changes;
        changes.email = "x@example.com";
        run(updateUser(9, changes));
        // Reached if the call returns normally. FAIL returns from the test instead of throwing, so
        // the handler below does not swallow it.
        FAIL() << "no error";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 422);
        EXPECT_EQ(e.message(), "El correo ya existe.");
    }
    answer(404, R"({"message":"No encontrado"})");
    // A 404 throws, whereas an empty data list in the table above gives an empty optional. The two
    // kinds of "not there" reach the caller differently.
    EXPECT_THROW(run(getLocation(99)), ApiError);
}

// The name is first_name plus last_name, with surname standing in when last_name is missing or
// empty. Whichever half exists is used alone, so a null first_name with "López" gives "López".
// With neither half the username is taken, and after that "Usuario" with the id. Empty text counts
// as missing at each step.
TEST(BusinessLocal, UserNameFallsBackInOrder) {
    struct Case {
        const char* user;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"id":1,"first_name":"Ana","last_name":"López","surname":"X","username":"ana"})", "Ana López"},
        {R"({"id":1,"first_name":"Ana","surname":"Pérez"})", "Ana Pérez"},
        {R"({"id":1,"first_name":"Ana","last_name":"","surname":"Pérez"})", "Ana Pérez"},
        {R"({"id":1,"last_name":"López","first_name":null})", "López"},
        {R"({"id":1,"first_name":"","username":"ana"})", "ana"},
        {R"({"id":7})", "Usuario 7"},
        {R"({"id":"7","username":""})", "Usuario 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(userName(ErpUser(J(c.user))), QString::fromUtf8(c.expected)) << c.user;
}

// Numbers, text and booleans are all read, but pos_settings must be a real object. When it arrives
// as JSON packed in a string it is not unpacked, and the answer is false even though the text
// inside says 1.
TEST(BusinessLocal, OversellingIsOnlyOneOrTrue) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"pos_settings":{"allow_overselling":1}})", true},
        {R"({"pos_settings":{"allow_overselling":"1"}})", true},
        {R"({"pos_settings":{"allow_overselling":true}})", true},
        {R"({"pos_settings":{"allow_overselling":0}})", false},
        {R"({"pos_settings":{"allow_overselling":"0"}})", false},
        {R"({"pos_settings":{"allow_overselling":false}})", false},
        {R"({"pos_settings":{"allow_overselling":null}})", false},
        {R"({"pos_settings":{}})", false},
        {R"({"pos_settings":"{\"allow_overselling\":1}"})", false},
        {R"({})", false},
    };
    for (const auto& [details, expected] : cases)
        EXPECT_EQ(BusinessDetails(J(details)).allowOverselling(), expected) << details;
}

TEST(BusinessLocal, PermissionsReadOnlyTheirOwnMember) {
    // The number 3 is skipped without spoiling the texts around it.
    EXPECT_EQ(readPermissions(J(R"({"data":{"all_permissions":["a",3,"b"]}})")), QStringList({"a", "b"}));
    // The list counts only under data; the same member at the top level is ignored.
    EXPECT_TRUE(readPermissions(J(R"({"all_permissions":["a"]})")).isEmpty());
    // A single text is not taken as a list of one.
    EXPECT_TRUE(readPermissions(J(R"({"data":{"all_permissions":"a"}})")).isEmpty());
    EXPECT_TRUE(readPermissions(json::value("INVALID")).isEmpty());
    // Null, like the bare text above, gives an empty list instead of an error.
    EXPECT_TRUE(readPermissions(nullptr).isEmpty());
}

} // namespace
