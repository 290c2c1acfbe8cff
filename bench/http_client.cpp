#include "lib/api.h"
#include "support/scripted_server.h"
#include "support/test_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <benchmark/benchmark.h>

using namespace vdr;

namespace {

// One GET through the ERP client compared with a bare QNetworkAccessManager GET of the same URL on
// the same loopback server; the difference is the client's own overhead (settings reads, headers,
// time-out, parsing).
struct Fixture {
    test::ScriptedServer server{[](const test::RecordedRequest&) {
        return test::ScriptedReply{200, R"({"data":{"id":1,"name":"Sucursal Centro","payment_methods":[]}})"};
    }};
    test::TestClient client{server.origin()};
    Fixture() {
        client.useTestOrigin();
        QCoro::waitFor(api().get("connector/api/business-location/1")); // warm the connection and settings
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

QCoro::Task<QByteArray> bareGet(QNetworkAccessManager& manager, QUrl url) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    co_await reply.get();
    co_return reply->readAll();
}

void BM_ErpClientGet(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(api().get("connector/api/business-location/1")));
    (void)f;
}
BENCHMARK(BM_ErpClientGet)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_BareQNetworkAccessManagerGet(benchmark::State& state) {
    Fixture& f = fixture();
    QNetworkAccessManager manager;
    const QUrl url(f.server.origin() + "/connector/api/business-location/1");
    QCoro::waitFor(bareGet(manager, url));
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(bareGet(manager, url)));
}
BENCHMARK(BM_BareQNetworkAccessManagerGet)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
