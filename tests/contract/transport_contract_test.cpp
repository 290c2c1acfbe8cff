// What every call relies on: envelopes, compression, status codes and error shapes, limits.
#include "sim_suite.h"

#include <QTcpSocket>

namespace contract {
namespace {

class Transport : public SimSuite {};

TEST_F(Transport, ConnectorAnswersAreWrappedInDataAndPosAnswersAreNot) {
    const char* wrapped[] = {"connector/api/business-location",
                             "connector/api/business-location/1",
                             "connector/api/user",
                             "connector/api/user/loggedin",
                             "connector/api/selling-price-group",
                             "connector/api/business-details",
                             "connector/api/taxonomy?type=product",
                             "connector/api/brand",
                             "connector/api/unit",
                             "connector/api/tax",
                             "connector/api/product?per_page=5",
                             "connector/api/product/1",
                             "connector/api/product-stock-report?location_id=2",
                             "connector/api/contactapi?type=customer&per_page=5",
                             "connector/api/sell?per_page=5",
                             "connector/api/transaction/1/payment",
                             "connector/api/purchase?per_page=5",
                             "connector/api/expense-categories",
                             "connector/api/expense?per_page=5",
                             "connector/api/stock-adjustment?per_page=5",
                             "connector/api/stock-transfer?per_page=5",
                             "connector/api/profit-loss-report?start_date=2020-01-01&end_date=2020-01-31"};
    for (const char* path : wrapped) {
        SCOPED_TRACE(path);
        const Response r = get(path);
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
        EXPECT_TRUE(r.json().is_object() && r.json().as_object().contains("data"));
    }
    const char* bare[][2] = {{"connector/api/invoice-formats", "schemes"},
                             {"connector/api/payment-methods", "cash"},
                             {"api/pos/recurrente/terminals", "enabled"},
                             {"api/pos/fel/config", "country_code"}};
    for (const auto& [path, member] : bare) {
        SCOPED_TRACE(path);
        const json::value v = get(path).json();
        EXPECT_TRUE(v.as_object().contains(member));
        EXPECT_FALSE(v.as_object().contains("data"));
    }
}

TEST_F(Transport, AnswersAreCompressedWhenTheClientAsks) {
    const std::string path = "connector/api/product?per_page=200&location_id=1";
    const Response plain = get(path);
    ASSERT_EQ(plain.status, 200);
    EXPECT_TRUE(plain.header("Content-Encoding").empty());
    for (const char* encoding : {"br", "gzip"}) {
        SCOPED_TRACE(encoding);
        const Response packed =
            sim().request("GET", path, nullptr, &admin(), {{"Accept-Encoding", encoding}});
        EXPECT_EQ(packed.header("Content-Encoding"), encoding);
        EXPECT_LT(packed.body.size() * 5, plain.body.size());
        // The helper's client decodes both when it sent its own Accept-Encoding.
        EXPECT_EQ(get(path).body, plain.body);
    }
    const Response refused =
        sim().request("GET", path, nullptr, &admin(), {{"Accept-Encoding", "br;q=0, gzip"}});
    EXPECT_EQ(refused.header("Content-Encoding"), "gzip");
}

TEST_F(Transport, BadRequestsGetTheAnswersARealServerGives) {
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"unknown path", "GET", "connector/api/nothing", "", 404},
        {"unknown record", "GET", "connector/api/sell/987654321", "", 404},
        {"id that is not a number", "GET", "connector/api/product/abc", "", 404},
        {"wrong method", "DELETE", "connector/api/sell", "", 405},
        {"malformed JSON", "POST", "connector/api/contactapi", "{\"type\":", 400},
        {"JSON that is not an object", "POST", "connector/api/expense", "[1,2]", 422},
        {"date that is not a date", "GET", "connector/api/sell?start_date=ayer", "", 422},
        {"per_page that is not a number", "GET", "connector/api/sell?per_page=muchos", "", 422},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response r = sim().requestText(c.method, c.path, c.body, "application/json", &admin());
        EXPECT_EQ(r.status, c.status) << r.body;
        const json::value v = r.json();
        EXPECT_TRUE(v.is_object() && (v.as_object().contains("message") || v.as_object().contains("errors")))
            << r.body;
    }
}

TEST_F(Transport, BodiesAreSizeLimited) {
    const std::string big(1200 * 1024, 'x');
    const Response sale = sim().requestText("POST", "connector/api/sell", "{\"note\":\"" + big + "\"}",
                                            "application/json", &admin());
    EXPECT_EQ(sale.status, 413);
    EXPECT_TRUE(sale.json().at("message").is_string());
    // Product photos may be larger; a 1.2 MB one reaches validation.
    const Response photo = sim().requestText(
        "POST", "connector/api/product",
        "{\"name\":\"Foto\",\"unit_id\":1,\"image\":\"data:image/jpeg;base64," + big + "\"}",
        "application/json", &admin());
    EXPECT_EQ(photo.status, 422);
    const std::string huge(9 * 1024 * 1024, 'x');
    EXPECT_EQ(sim().requestText("POST", "connector/api/product", huge, "application/json", &admin()).status,
              413);
    EXPECT_EQ(sim().request("GET", "api/health").status, 200);
}

TEST_F(Transport, GarbageBodiesNeverCrashAWrite) {
    const char* writes[][2] = {{"POST", "connector/api/sell"},
                               {"PUT", "connector/api/sell/1"},
                               {"POST", "connector/api/transaction/1/payment"},
                               {"POST", "connector/api/contactapi"},
                               {"POST", "connector/api/product"},
                               {"PUT", "connector/api/product/1"},
                               {"POST", "connector/api/taxonomy"},
                               {"POST", "connector/api/brand"},
                               {"POST", "connector/api/purchase"},
                               {"POST", "connector/api/expense"},
                               {"POST", "connector/api/stock-adjustment"},
                               {"POST", "connector/api/stock-transfer"},
                               {"PUT", "connector/api/business-location/1"},
                               {"PUT", "connector/api/user/4"},
                               {"POST", "connector/api/cash-register"},
                               {"POST", "api/pos/recurrente/charge"},
                               {"POST", "api/pos/auth/login"}};
    const char* bodies[] = {
        "null",
        "7",
        "\"texto\"",
        "[]",
        "{}",
        "{\"sells\":[null]}",
        "{\"sells\":[{\"products\":[7]}]}",
        "{\"products\":[{\"product_id\":\"x\",\"quantity\":-1}],\"payments\":{}}",
        "{\"location_id\":[],\"contact_id\":{},\"amount\":\"1e999\",\"final_total\":1e400}",
        "{\"name\":\"\",\"unit_id\":0,\"image\":\"data:,\",\"is_active\":2,\"status\":7}",
        "{\"sells\":[{\"location_id\":1,\"contact_id\":1,\"products\":[{\"product_id\":1,\"variation_id\":1,"
        "\"quantity\":1e15,\"unit_price\":1e15}]}],\"amount\":1e15,\"final_total\":1e15,\"terminal_db_id\":"
        "1}"};
    for (const auto& [method, path] : writes)
        for (const char* body : bodies) {
            SCOPED_TRACE(std::string(method) + " " + path + " " + body);
            const Response r = sim().requestText(method, path, body, "application/json", &admin());
            EXPECT_TRUE(r.status == 400 || r.status == 404 || r.status == 422 || r.status == 200)
                << r.status << r.body;
            EXPECT_NE(r.status, 500);
        }
    EXPECT_EQ(sim().request("GET", "api/health").status, 200);
}

// One raw exchange on a fresh connection: the status line of the answer, or "" when none came
// within a few seconds (the connection stays open, so a server waiting for a body sends nothing).
std::string rawStatusLine(int port, const std::string& request) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(request.data(), qint64(request.size()));
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.left(answer.indexOf("\r")).toStdString();
}

TEST_F(Transport, ARequestWithoutALengthHasNoBody) {
    // Neither Content-Length nor chunked: the request ends with its head.
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method);
        const std::string head = std::string(method) +
                                 " /connector/api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                 "Content-Type: application/json\r\n\r\n";
        EXPECT_EQ(rawStatusLine(sim().port(), head).substr(0, 10), "HTTP/1.1 4"); // answered, not waiting
    }
    // A chunked body is still read: malformed JSON is refused as such.
    const std::string chunked = "POST /connector/api/contactapi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Authorization: Bearer " +
                                admin().token + "\r\nX-Tenant: " + admin().tenant +
                                "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "8\r\n{\"type\":\r\n0\r\n\r\n";
    EXPECT_EQ(rawStatusLine(sim().port(), chunked).substr(0, 12), "HTTP/1.1 400");
}

} // namespace
} // namespace contract
