#pragma once

#include "seed.h"
#include "store.h"
#include "util.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct User {
    int64_t id = 0;
    std::string username;
    std::string role;
    std::vector<std::string> permissions;
    std::vector<int64_t> locations; // empty: every location
    bool can(const std::string& permission) const;
    bool isAdmin() const;
};

struct Reply {
    int status = 200;
    json::value body;
    std::string raw; // used instead of body when contentType is not JSON
    std::string contentType = "application/json";

    static Reply data(json::value v) { return Reply{200, json::object{{"data", std::move(v)}}}; }
    static Reply bare(json::value v) { return Reply{200, std::move(v)}; }
};

class App;

// One request as a handler sees it.
struct Ctx {
    const httplib::Request& http;
    App& app;
    Db& db;
    std::vector<std::string> params;
    std::optional<User> user;
    std::string origin; // scheme://host the client used, for absolute image addresses
    json::value body;
    // Set by a handler that committed a write (sell, payment, purchase, transfer, register-close): the
    // drop-after-commit faults look at it.
    std::string committed;

    bool hasQuery(const char* name) const;
    std::string query(const char* name) const;               // empty when absent
    std::optional<int64_t> queryInt(const char* name) const; // 422 when present and not a number
    std::optional<LocalDate> queryDate(const char* name) const;
    int64_t id(size_t i = 0) const;         // 404 unless the path segment is a positive integer
    const json::object& bodyObject() const; // 422 unless the body is a JSON object
};

using Handler = std::function<Reply(Ctx&)>;

struct Route {
    std::string method;
    std::string pattern; // "connector/api/sell/{id}"
    Handler handler;
    bool auth = true;
    size_t maxBody = 1 << 20;
    std::string permission;
    std::vector<std::string> segments;
};

struct FaultRule {
    std::string pattern;
    std::regex re;
    std::string method; // empty: any
    int remaining = 1;  // -1: until cleared
    int status = 500;   // 0: close the connection without an answer
    std::string body;
    int delayMs = 0;
    int retries = 1; // for drops: identical resends also dropped
    // A stall rule lets the request through, then sends the answer's head and the first half of
    // its body and holds the rest back for stallMs (−1: until the client gives up).
    bool stall = false;
    int stallMs = 0;
};

// What the fault rules decided for a request that goes on to be handled.
struct LateFaults {
    std::optional<int> stallMs;   // hold the answer's body back this long (−1: until closed)
    bool dropIfCommitted = false; // a random drop-after-commit
};

// The maintenance page a proxy shows while the ERP is being updated: 200, HTML, no JSON.
inline constexpr char kMaintenancePage[] =
    "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>En mantenimiento</title>"
    "</head><body><h1>Estamos en mantenimiento</h1><p>Vuelva a intentarlo en unos minutos.</p>"
    "</body></html>";

// A dropped request's shadow: Qt's HTTP stack resends a request once, at once, when its
// connection closes before the answer. The shadow drops that identical resend too, so the client
// does see the loss.
struct DropShadow {
    std::string method, target, body;
    std::chrono::steady_clock::time_point until;
    int remaining = 1;
};

struct RandomFaults {
    bool on = false;
    double p500 = 0, pDrop = 0, pDelay = 0;
    double p429 = 0, pMaintenance = 0, pStall = 0, pDropAfterCommit = 0;
    int delayMs = 0;
    int stallMs = 0;
    std::string pattern;
    std::regex re;
    std::unique_ptr<Rng> rng;
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string dataDir;
    uint64_t seed = 1;
    std::string certFile, keyFile;
    bool verbose = false;
};

class App {
public:
    App(Options options, Store& store);

    // Binds; returns the port (the chosen one when asked for 0), or -1.
    int bind();
    void serve();
    void stop();
    bool tls() const { return !m_options.certFile.empty(); }

    Store& store() { return m_store; }
    const std::string& tenant() const { return m_tenant; }

    // Decides whether the stock guard refuses sales; the admin API can switch it.
    bool allowOverselling();

private:
    void add(Route r);
    void registerRoutes();
    void handle(const httplib::Request& req, httplib::Response& res);
    void handleAdmin(const httplib::Request& req, httplib::Response& res, const std::string& path);
    bool applyFaults(const httplib::Request& req, httplib::Response& res, const std::string& path,
                     int64_t seq, LateFaults& late);
    void stallBody(const httplib::Request& req, httplib::Response& res, std::string content,
                   const std::string& contentType, int stallMs);
    std::optional<User> authenticate(const httplib::Request& req, std::string& failure);
    int64_t logRequest(const httplib::Request& req);
    void logStatus(int64_t seq, int status, bool dropped);
    void shadow(const httplib::Request& req, int retries); // call with m_faultLock held
    void clearFaults();                                    // call with m_faultLock held

    Options m_options;
    Store& m_store;
    std::string m_tenant;
    std::unique_ptr<httplib::Server> m_server;
    std::vector<Route> m_routes;

    std::mutex m_faultLock;
    bool m_down = false;
    int m_latencyMs = 0;
    std::vector<FaultRule> m_rules;
    int m_dropAfterCommit = 0;
    int m_dropRetries = 1;
    std::set<std::string> m_dropKinds;
    std::vector<DropShadow> m_shadows;
    RandomFaults m_random;

    std::mutex m_logLock;
    std::deque<json::object> m_log;
    int64_t m_logSeq = 0;
};

// Closes the request's connection at once, without an answer.
void dropConnection(const httplib::Request& req);
// The request's socket (found by the connection's two ports), or −1.
int connectionFd(const httplib::Request& req);

// Route tables of each domain.
void addAuthRoutes(std::vector<Route>& routes);
void addBusinessRoutes(std::vector<Route>& routes);
void addCatalogRoutes(std::vector<Route>& routes);
void addContactRoutes(std::vector<Route>& routes);
void addSaleRoutes(std::vector<Route>& routes);
void addStockRoutes(std::vector<Route>& routes);

// The signed-in user as the sign-in answer shows it.
json::object userRecord(Db& db, int64_t userId);

} // namespace sim
