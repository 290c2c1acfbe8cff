#include "sim_suite.h"

#include <QDate>
#include <QDateTime>

namespace contract {

std::unique_ptr<ErpSimProcess> SimSuite::s_sim;
Session SimSuite::s_admin, SimSuite::s_gerente, SimSuite::s_cajero;
json::object SimSuite::s_fixtures;

void SimSuite::SetUpTestSuite() {
    s_sim = std::make_unique<ErpSimProcess>();
    signInAgain();
    s_fixtures = s_sim->fixtures();
}

void SimSuite::signInAgain() {
    s_admin = s_sim->login("admin", "admin123");
    s_gerente = s_sim->login("gerente", "gerente123");
    s_cajero = s_sim->login("cajero", "cajero123");
}

void SimSuite::TearDownTestSuite() {
    s_sim.reset();
}

double num(const json::value& v) {
    if (v.is_double())
        return v.as_double();
    if (v.is_int64())
        return double(v.as_int64());
    if (v.is_uint64())
        return double(v.as_uint64());
    if (v.is_string())
        return std::stod(std::string(v.as_string()));
    ADD_FAILURE() << "not a number: " << json::serialize(v);
    return 0;
}

double num(const json::value& obj, const char* key) {
    return num(obj.at(key));
}

std::string text(const json::value& obj, const char* key) {
    const json::value& v = obj.at(key);
    return v.is_string() ? std::string(v.as_string()) : std::string();
}

int64_t id(const json::value& obj, const char* key) {
    return obj.at(key).to_number<int64_t>();
}

json::value data(const Response& r) {
    const json::value v = r.json();
    if (!v.is_object() || !v.as_object().contains("data")) {
        ADD_FAILURE() << "answer " << r.status << " without data: " << r.body.substr(0, 400);
        return nullptr;
    }
    return v.at("data");
}

std::string fieldError(const Response& r, const std::string& field) {
    const json::value v = r.json();
    const auto* errors = v.is_object() ? v.as_object().if_contains("errors") : nullptr;
    if (!errors || !errors->is_object())
        return {};
    const auto* list = errors->as_object().if_contains(field);
    if (!list || !list->is_array() || list->as_array().empty() || !list->as_array()[0].is_string())
        return {};
    return std::string(list->as_array()[0].as_string());
}

std::string today() {
    return QDate::currentDate().toString(Qt::ISODate).toStdString();
}
std::string daysAgo(int n) {
    return QDate::currentDate().addDays(-n).toString(Qt::ISODate).toStdString();
}
std::string nowStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

} // namespace contract
