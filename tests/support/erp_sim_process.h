#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vdr::test {

// A running tools/erp-sim for a test or a test suite: a real ERP server on a free loopback port,
// with the seeded demo business (tenant "demo"; users admin/admin123, gerente/gerente123,
// cajero/cajero123; see tools/erp-sim/README.md for the well-known ids) and its control API
// for faults and inspection.
//
//   ErpSimProcess sim;                       // starts at once, seed 1, waits until healthy
//   TestClient client(sim.origin());         // the client under test talks to it
//   sim.down();                              // connections now close without an answer
//   sim.dropAfterCommit(1);                  // the next sale or payment is saved, its answer lost
//   EXPECT_EQ(sim.countSalesWithKey(key), 1);
//
// Starting one costs about 0.1 s once the day's seed template is cached (the first start of a
// day builds it in about 0.5 s), so prefer one per suite (SetUpTestSuite) and `reset()` between
// tests that change data. Every call blocks; none spins the Qt event loop. Failures of the
// control API throw std::runtime_error, which gtest reports as a test failure.
class ErpSimProcess {
public:
    using json_value = boost::json::value;

    struct Options {
        uint64_t seed = 1;
        QString dataDir;  // empty: a private temporary folder, kept across restart()
        int port = 0;     // 0: a free port (kept across restart())
        QString certFile; // with keyFile: serve HTTPS
        QString keyFile;
        bool verbose = false; // the sim logs every request on stderr
        int catalog = 0;      // branch 1 sells this many products (0: the demo data's)
    };

    ErpSimProcess();
    explicit ErpSimProcess(Options options);
    ~ErpSimProcess();
    ErpSimProcess(const ErpSimProcess&) = delete;
    ErpSimProcess& operator=(const ErpSimProcess&) = delete;

    // --- address and process -------------------------------------------------------------------
    QString origin() const; // "http://127.0.0.1:PORT" (https with a certificate)
    int port() const { return m_port; }
    bool isRunning() const;
    void stop();    // SIGTERM, then waits for the exit
    void kill();    // SIGKILL: the server dies mid-flight, as in a crash
    void start();   // after stop() or kill(): same data folder and port
    void restart(); // stop() then start()

    // --- faults ----------------------------------------------------------------------------------
    // While down, every request except the control API is accepted and closed without an answer.
    void down();
    void up();
    void setLatency(int ms); // added before every answer
    // The next `times` requests whose path (with its leading "/") matches the regular expression
    // answer `status` with `body` (JSON, or a text such as an HTML page); an empty body gives
    // {"message": "Error simulado (HTTP n)."}. times −1: until clearFaults().
    void failNext(const std::string& pathRegex, int status, int times = 1, const json_value& body = nullptr,
                  const std::string& method = {});
    void failNextWithText(const std::string& pathRegex, int status, const std::string& text, int times = 1);
    // The next `times` matching requests are closed without an answer and not processed.
    //
    // Qt's HTTP stack silently resends a request once, at once, when its connection closes before
    // the answer. So that the client does see each loss, the sim also drops up to `retries`
    // identical resends (same method, path with query, and body) arriving within a second;
    // pass 0 to let the resend through (the client then gets its answer).
    void dropNext(const std::string& pathRegex, int times = 1, const std::string& method = {},
                  int retries = 1);
    // The next `times` matching requests wait `ms` before being processed.
    void delayNext(const std::string& pathRegex, int ms, int times = 1);
    // The next `count` sale writes (POST/PUT connector/api/sell) and payments (POST
    // …/transaction/{id}/payment) that commit a new record are committed, then their connection
    // is closed without an answer. Identical resends within a second are dropped too, as with
    // dropNext(), so a Qt client really loses the answer; a later replay gets the idempotent one.
    void dropAfterCommit(int count, const std::vector<std::string>& kinds = {"sell", "payment"},
                         int retries = 1);
    // The next `times` matching requests are handled (a write commits), then the answer's head and
    // the first half of its body are sent and the rest is held back `ms` milliseconds before it
    // follows; −1 holds it until the client closes the connection (at most ten minutes).
    void stallBody(const std::string& pathRegex, int ms = -1, int times = 1, const std::string& method = {});
    // The next `times` matching requests answer 200 with an HTML maintenance page, not JSON.
    void maintenanceNext(const std::string& pathRegex, int times = 1);
    static constexpr const char* kMaintenancePage =
        "<!DOCTYPE html><html><head><title>En mantenimiento</title></head>"
        "<body><h1>Estamos en mantenimiento</h1></body></html>";
    struct RandomFaults {
        // Per request, one of: closed unanswered, 500, 429, the maintenance page (200, HTML), a
        // stalled body (stallMs, −1 until closed), closed unanswered after a write committed, or
        // delayed by delayMs. Their sum at most 1.
        double p500 = 0, pDrop = 0, pDelay = 0;
        double p429 = 0, pMaintenance = 0, pStall = 0, pDropAfterCommit = 0;
        int stallMs = -1;
        int delayMs = 200;
        uint64_t seed = 1;
        std::string pathRegex; // empty: every path
    };
    void randomFaults(const RandomFaults& faults);
    void stopRandomFaults();
    void clearFaults(); // up, no latency, no rules, no drops, no random faults

    // --- switches and data ---------------------------------------------------------------------
    void setOverselling(bool allow); // pos_settings.allow_overselling (0 in the seed)
    void setTerminalsEnabled(bool enabled);
    void grant(const std::string& role, const std::string& permission); // until reset()
    void setStock(int64_t variationId, int64_t locationId, double qty);
    double stock(int64_t variationId, int64_t locationId); // NaN when the variation has no row there
    void reset();          // back to the seed; faults cleared, request log emptied, sessions kept
    void expireSessions(); // every token answers 401 from now on

    // --- what was recorded ---------------------------------------------------------------------
    int countSalesWithKey(const std::string& idempotencyKey);
    // Sales with an id above `id`, in creation order: id, idempotency_key, status, is_suspend,
    // location_id, final_total, invoice_no, contact_id, payment_status, created_at.
    boost::json::array salesAfter(int64_t id);
    int64_t lastTransactionId();
    int countPaymentsWithKey(const std::string& idempotencyKey);
    boost::json::array paymentsOf(int64_t transactionId);
    // The last `last` requests (oldest first) to the ERP paths, optionally only those whose path
    // matches: seq, time, method, path, query (raw), headers (Authorization shows only its last
    // characters), body (text; passwords masked), status (null when dropped), dropped.
    boost::json::array requestLog(int last = 50, const std::string& pathRegex = {});
    void clearRequestLog();
    // Well-known ids of the demo business (products, customers, sales of each kind, NITs…).
    boost::json::object fixtures();
    boost::json::object state();

    // --- talking to the ERP paths directly -------------------------------------------------------
    struct Response {
        int status = 0; // 0: no answer (connection closed or refused)
        std::multimap<std::string, std::string> headers;
        std::string body;        // decoded when the server compressed it
        json_value json() const; // the body parsed, or the body as a JSON string when it is not JSON
        std::string header(const std::string& name) const;
    };
    struct Session {
        std::string token;
        std::string tenant;
        boost::json::object user;
    };
    Session login(const std::string& username = "admin", const std::string& password = "admin123");
    // One request to `path` (no leading slash needed) with the session's bearer token and tenant
    // when given. Extra headers, e.g. {"Accept-Encoding", "br"} (the answer is then left encoded).
    Response request(const std::string& method, const std::string& path, const json_value& body = nullptr,
                     const Session* session = nullptr,
                     const std::multimap<std::string, std::string>& extraHeaders = {});
    Response get(const std::string& path, const Session& session) {
        return request("GET", path, nullptr, &session);
    }
    // The same with a body sent as it is (for malformed or oversized bodies).
    Response requestText(const std::string& method, const std::string& path, const std::string& body,
                         const std::string& contentType = "application/json",
                         const Session* session = nullptr,
                         const std::multimap<std::string, std::string>& extraHeaders = {});

    // Raw control call: `path` below /__sim/, e.g. admin("GET", "state").
    json_value admin(const std::string& method, const std::string& path, const json_value& body = nullptr);

private:
    void launch();
    bool waitUntilHealthy(int timeoutMs);

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

} // namespace vdr::test
