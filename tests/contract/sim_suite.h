#pragma once

#include "support/erp_sim_process.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace contract {

namespace json = boost::json;
using vdr::test::ErpSimProcess;
using Response = ErpSimProcess::Response;
using Session = ErpSimProcess::Session;

// One erp-sim per test suite, with the three demo users signed in.
class SimSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static void signInAgain(); // after a test expired the sessions

    static ErpSimProcess& sim() { return *s_sim; }
    static const Session& admin() { return s_admin; }
    static const Session& gerente() { return s_gerente; }
    static const Session& cajero() { return s_cajero; }
    static const json::object& fixtures() { return s_fixtures; }
    // A fixture product's member, e.g. fixtureId("water", "variation_id").
    static int64_t fixtureId(const char* product, const char* key) {
        return s_fixtures.at("products").at(product).at(key).to_number<int64_t>();
    }

    static Response get(const std::string& path, const Session& s = s_admin) {
        return s_sim->request("GET", path, nullptr, &s);
    }
    static Response post(const std::string& path, const json::value& body, const Session& s = s_admin) {
        return s_sim->request("POST", path, body, &s);
    }
    static Response put(const std::string& path, const json::value& body, const Session& s = s_admin) {
        return s_sim->request("PUT", path, body, &s);
    }

private:
    static std::unique_ptr<ErpSimProcess> s_sim;
    static Session s_admin, s_gerente, s_cajero;
    static json::object s_fixtures;
};

// A `Num` of the wire (number or decimal text) as a double.
double num(const json::value& v);
double num(const json::value& obj, const char* key);
std::string text(const json::value& obj, const char* key);
int64_t id(const json::value& obj, const char* key = "id");
// The `data` member of an answer; fails the test when the answer is not a JSON object with one.
json::value data(const Response& r);
// The first message of an `errors` answer's field, or "".
std::string fieldError(const Response& r, const std::string& field);
std::string today();
std::string daysAgo(int n);
std::string nowStamp();

} // namespace contract
