// Business, locations, users and permissions, price groups, card terminals.
#include "sim_suite.h"

namespace contract {
namespace {

// The simulator is reset before each test, because several tests edit locations and users and the
// others count on the starting data.
class BusinessContract : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }
};

// The detail endpoint answers with a list even for one location, so a client has to take element 0
// instead of reading the data as an object.
TEST_F(BusinessContract, LocationDetailIsAOneElementListWithPaymentMethods) {
    const json::value list = data(get("connector/api/business-location"));
    ASSERT_EQ(list.as_array().size(), 3u);
    EXPECT_TRUE(list.at(0).at("location_id").is_string());

    const json::value detail = data(get("connector/api/business-location/1"));
    ASSERT_TRUE(detail.is_array());
    // The size is asserted, not just expected, because the reads below need element 0 to exist.
    ASSERT_EQ(detail.as_array().size(), 1u);
    const json::value& loc = detail.at(0);
    for (const char* member :
         {"id", "name", "mobile", "email", "city", "website", "invoice_scheme_id", "invoice_layout_id"})
        EXPECT_TRUE(loc.as_object().contains(member)) << member;
    std::vector<std::string> methods;
    for (const auto& m : loc.at("payment_methods").as_array()) {
        methods.push_back(text(m, "name"));
        EXPECT_TRUE(m.at("label").is_string());
        // A payment method need not be tied to an account: null is accepted, but a number sent as
        // text is not.
        EXPECT_TRUE(m.at("account_id").is_null() || m.at("account_id").is_int64());
    }
    // Comparing whole vectors pins the order of the methods as well as their names.
    EXPECT_EQ(methods, (std::vector<std::string>{"cash", "card", "bank_transfer", "cheque", "custom_pay_1"}));
    EXPECT_EQ(get("connector/api/business-location/9").status, 404);
    // A user limited to some branches lists only those.
    EXPECT_EQ(data(get("connector/api/business-location", cajero())).as_array().size(), 2u);
}

// The edit is a partial update in which a missing key and a null differ: a missing key keeps the
// stored value, a null erases it.
TEST_F(BusinessContract, LocationEditChangesOnlyWhatIsSentAndNullClearsASetting) {
    // The three fields cover three outcomes: text that is trimmed, a setting that is cleared and a
    // setting that is replaced.
    const Response r = put(
        "connector/api/business-location/2",
        json::object{{"mobile", " 5555-1234 "}, {"invoice_scheme_id", nullptr}, {"invoice_layout_id", 3}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(id(data(r)), 2);
    // The location is read again with a separate request, so the checks cover what was stored and
    // not only what the edit echoed.
    const json::value loc = data(get("connector/api/business-location/2")).at(0);
    EXPECT_EQ(loc.at("mobile"), "5555-1234");
    EXPECT_TRUE(loc.at("invoice_scheme_id").is_null());
    EXPECT_EQ(loc.at("invoice_layout_id"), 3);
    // The name was not in the body, so it has to survive the edit.
    EXPECT_EQ(loc.at("name"), "Sucursal Mixco");

    struct Case {
        json::object body;
        const char* field;
    };
    // Each body breaks a single field: a name that is blank once trimmed, a scheme that is
    // refused, and a malformed email.
    const Case cases[] = {{{{"name", "  "}}, "name"},
                          {{{"invoice_scheme_id", 99}}, "invoice_scheme_id"},
                          {{{"email", "no-es-correo"}}, "email"}};
    for (const Case& c : cases) {
        const Response bad = put("connector/api/business-location/2", c.body);
        EXPECT_EQ(bad.status, 422);
        // The status alone would not show which rule refused the edit, so the error must also sit
        // under the expected field.
        EXPECT_FALSE(fieldError(bad, c.field).empty()) << bad.body;
    }
    const json::value formats = get("connector/api/invoice-formats").json();
    EXPECT_EQ(formats.at("schemes").as_array().size(), 4u);
    EXPECT_TRUE(formats.at("schemes").at(0).at("prefix").is_string());
    EXPECT_EQ(formats.at("layouts").as_array().size(), 3u);
}

TEST_F(BusinessContract, UsersAreListedAndOnlyAnAdministratorEditsThem) {
    const json::value users = data(get("connector/api/user"));
    ASSERT_GE(users.as_array().size(), 6u);
    // The list must hold at least one inactive user and one with a surname but a null last name,
    // two shapes a client has to cope with; the flags gather this over the whole loop.
    bool inactive = false, surnameOnly = false;
    for (const auto& u : users.as_array()) {
        EXPECT_TRUE(u.at("is_active").is_int64());
        inactive = inactive || u.at("is_active") == 0;
        surnameOnly = surnameOnly || (u.at("last_name").is_null() && u.at("surname").is_string());
    }
    EXPECT_TRUE(inactive);
    EXPECT_TRUE(surnameOnly);

    // The manager's session is refused for a field that the default session changes on the next
    // line, so the 403 comes from the role and not from the body.
    EXPECT_EQ(put("connector/api/user/4", json::object{{"first_name", "Luisa"}}, gerente()).status, 403);
    const Response r = put("connector/api/user/4", json::object{{"first_name", " Luisa "}, {"is_active", 0}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(data(r).at("first_name"), "Luisa");
    EXPECT_EQ(data(r).at("is_active"), 0);
    EXPECT_EQ(data(r).at("email"), "luis.perez@gmail.com"); // not sent, kept
    // The flag is an integer limited in range: 0 was accepted above, 5 is refused.
    EXPECT_EQ(put("connector/api/user/4", json::object{{"is_active", 5}}).status, 422);
    EXPECT_EQ(put("connector/api/user/4", json::object{{"email", "x"}}).status, 422);
    EXPECT_EQ(put("connector/api/user/999", json::object{{"first_name", "X"}}).status, 404);
}

TEST_F(BusinessContract, PriceGroupsBusinessDetailsAndTerminals) {
    const json::value groups = data(get("connector/api/selling-price-group"));
    ASSERT_EQ(groups.as_array().size(), 2u);
    EXPECT_EQ(groups.at(0).at("name"), "Mayorista");

    const json::value details = data(get("connector/api/business-details"));
    EXPECT_EQ(details.at("currency_symbol"), "Q");
    EXPECT_EQ(details.at("currency").at("code"), "GTQ");
    // The setting is compared with the number 0, so a JSON false or the text "0" would fail here.
    EXPECT_EQ(details.at("pos_settings").at("allow_overselling"), 0);

    const json::value terminals = get("api/pos/recurrente/terminals").json();
    EXPECT_EQ(terminals.at("enabled"), true);
    // Asserted because the loop below reads the first terminal.
    ASSERT_EQ(terminals.at("terminals").as_array().size(), 3u);
    for (const char* member : {"id", "terminal_id", "name", "location"})
        EXPECT_TRUE(terminals.at("terminals").at(0).as_object().contains(member)) << member;
}

// A declined charge is still a 200 with `success` false; only a bad request or an unknown terminal
// changes the status. A client must therefore read the body before it reports a payment.
TEST_F(BusinessContract, TerminalChargesSucceedOrAreDeclinedByTheirCents) {
    struct Case {
        json::object body;
        int status;
        json::value success; // null: a validation or lookup failure
        // Whether the answer carries a `message`; compared only in rows whose `success` is not
        // null.
        bool message;
    };
    // Amount 50 goes through, 50.13 is declined with a message and 12.14 is declined without one.
    // The declined rows omit currency and transaction, so neither is required. A zero amount or a
    // missing terminal gives 422, an unknown terminal 404.
    const Case cases[] = {
        {{{"terminal_db_id", 1}, {"amount", 50}, {"currency", "GTQ"}, {"transaction_id", 10}},
         200,
         true,
         true},
        {{{"terminal_db_id", 2}, {"amount", 50.13}}, 200, false, true},
        {{{"terminal_db_id", 2}, {"amount", 12.14}}, 200, false, false},
        {{{"terminal_db_id", 1}, {"amount", 0}}, 422, nullptr, false},
        {{{"amount", 5}}, 422, nullptr, false},
        {{{"terminal_db_id", 99}, {"amount", 5}}, 404, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json::serialize(c.body));
        const Response r = post("api/pos/recurrente/charge", c.body);
        ASSERT_EQ(r.status, c.status) << r.body;
        const json::value v = r.json();
        if (!c.success.is_null()) {
            EXPECT_EQ(v.at("success"), c.success);
            EXPECT_EQ(v.as_object().contains("message"), c.message);
            // An id is required of successful charges only; declined ones are not checked for it.
            if (c.success == true)
                EXPECT_TRUE(v.at("id").is_string());
        }
    }
    // Switched off only after the loop, since its first row needs a working terminal. The list
    // then still answers, with `enabled` false, and a charge reports failure in its body.
    sim().setTerminalsEnabled(false);
    EXPECT_EQ(get("api/pos/recurrente/terminals").json().at("enabled"), false);
    EXPECT_EQ(post("api/pos/recurrente/charge", json::object{{"terminal_db_id", 1}, {"amount", 5}})
                  .json()
                  .at("success"),
              false);
}

} // namespace
} // namespace contract
