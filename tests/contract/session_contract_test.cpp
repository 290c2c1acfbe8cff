// Health probe, sign-in, sign-out and the session headers.
#include "sim_suite.h"

namespace contract {
namespace {

class SessionContract : public SimSuite {};

TEST_F(SessionContract, HealthAnswersTheServiceMarkerWithoutASession) {
    const Response r = sim().request("GET", "api/health");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.header("Content-Type").find("json"), std::string::npos);
    const json::value v = r.json();
    EXPECT_EQ(v.at("service"), "vdr-erp");
    EXPECT_EQ(v.at("ok"), true); // a JSON true, not the text "true"
}

TEST_F(SessionContract, SignInAnswersTokenTenantUserBusinessAndLocations) {
    const Response r = sim().request("POST", "api/pos/auth/login",
                                     json::object{{"username", "admin"}, {"password", "admin123"}});
    ASSERT_EQ(r.status, 200) << r.body;
    const json::value v = r.json();
    ASSERT_TRUE(v.at("token").is_string());
    EXPECT_GE(v.at("token").as_string().size(), 32u);
    EXPECT_EQ(v.at("tenant"), "demo");
    const json::object& user = v.at("user").as_object();
    for (const char* member : {"id", "name", "username", "first_name", "surname", "email", "role"})
        EXPECT_TRUE(user.contains(member)) << member;
    EXPECT_EQ(user.at("role"), "Admin#1");
    EXPECT_EQ(v.at("business").at("currency_symbol"), "Q");
    EXPECT_TRUE(v.at("business").at("name").is_string());
    const json::array& locations = v.at("locations").as_array();
    ASSERT_EQ(locations.size(), 3u);
    for (const auto& l : locations) {
        EXPECT_TRUE(l.at("id").is_int64());
        EXPECT_TRUE(l.at("name").is_string());
    }
}

TEST_F(SessionContract, SignInRefusalsCarryTheirMessageShapes) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* errorField; // nullptr: a `message` answer
    };
    const Case cases[] = {
        {"wrong password", R"({"username":"admin","password":"nope"})", 401, nullptr},
        {"unknown user", R"({"username":"nadie","password":"admin123"})", 401, nullptr},
        {"missing password", R"({"username":"admin"})", 422, "password"},
        {"empty body", "{}", 422, "username"},
        {"not JSON", "username=admin", 400, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response r = sim().requestText("POST", "api/pos/auth/login", c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.errorField)
            EXPECT_FALSE(fieldError(r, c.errorField).empty()) << r.body;
        else if (c.status != 400)
            EXPECT_TRUE(r.json().at("message").is_string()) << r.body;
    }
}

TEST_F(SessionContract, CashierSeesOnlyItsBranchesAndPermissions) {
    const Response r = sim().request("POST", "api/pos/auth/login",
                                     json::object{{"username", "cajero"}, {"password", "cajero123"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json().at("locations").as_array().size(), 2u);
    EXPECT_EQ(r.json().at("user").at("role"), "Cajero");

    const json::value perms = data(get("connector/api/user/loggedin", cajero())).at("all_permissions");
    for (const auto& p : perms.as_array())
        EXPECT_NE(p, "sell.view");
    const json::value manager = data(get("connector/api/user/loggedin", gerente())).at("all_permissions");
    EXPECT_EQ(manager, (json::array{"dashboard.data", "profit_loss_report.view", "sell.view"}));
}

TEST_F(SessionContract, EveryOtherPathNeedsAValidBearerAndTheSameTenant) {
    struct Case {
        const char* name;
        std::multimap<std::string, std::string> headers;
        int status;
    };
    const std::string bearer = "Bearer " + admin().token;
    const Case cases[] = {
        {"no header", {}, 401},
        {"unknown token", {{"Authorization", "Bearer 0000"}}, 401},
        {"not a bearer", {{"Authorization", "Basic YWRtaW46YWRtaW4xMjM="}}, 401},
        {"other tenant", {{"Authorization", bearer}, {"X-Tenant", "otro"}}, 401},
        {"no tenant header", {{"Authorization", bearer}}, 200},
        {"same tenant", {{"Authorization", bearer}, {"X-Tenant", "demo"}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response r =
            sim().request("GET", "connector/api/business-details", nullptr, nullptr, c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 401)
            EXPECT_TRUE(r.json().at("message").is_string());
    }
}

TEST_F(SessionContract, SignOutEndsTheSessionOnly) {
    const Session s = sim().login("gerente", "gerente123");
    ASSERT_EQ(get("connector/api/business-details", s).status, 200);
    EXPECT_EQ(post("api/pos/auth/logout", nullptr, s).status, 200);
    EXPECT_EQ(get("connector/api/business-details", s).status, 401);
    EXPECT_EQ(get("connector/api/business-details", gerente()).status, 200); // other sessions stay
}

} // namespace
} // namespace contract
