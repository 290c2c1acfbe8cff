#include "support/erp_sim_process.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <cmath>
#include <httplib.h>
#include <limits>
#include <stdexcept>
#include <strings.h>

namespace json = boost::json;

namespace vdr::test {

namespace {

// Callers put their own slash in front, so "api/pos" and "/api/pos" give the same target. Only one
// leading slash is removed.
std::string withoutSlash(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

// The certificate option alone chooses the scheme. origin() and the arguments in launch() make the
// same test, so the three have to change together.
std::unique_ptr<httplib::Client> clientFor(const ErpSimProcess::Options& o, int port) {
    const bool tls = !o.certFile.isEmpty();
    auto c = std::make_unique<httplib::Client>((tls ? "https://127.0.0.1:" : "http://127.0.0.1:") +
                                               std::to_string(port));
    if (tls)
        c->enable_server_certificate_verification(false); // the tests' own self-signed certificate
    c->set_connection_timeout(5);
    // In seconds. A server that stays silent longer than this, for example under a long delay
    // fault, ends the call as a transport failure instead of an HTTP status.
    c->set_read_timeout(60);
    c->set_write_timeout(30);
    c->set_keep_alive(false);
    return c;
}

} // namespace

ErpSimProcess::ErpSimProcess() : ErpSimProcess(Options{}) {
}

// Returns only when the server answers, and throws otherwise, so a constructed object can be used
// at once.
ErpSimProcess::ErpSimProcess(Options options) : m_options(std::move(options)) {
#ifndef VDR_ERP_SIM_PATH
    throw std::runtime_error("erp-sim was not built (VDR_BUILD_SIM is off)");
#else
    // The temporary folder belongs to this object: it outlives kill() and start() but is removed
    // with the object. A folder named by the caller is not deleted here.
    if (m_options.dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        if (!m_tempDir->isValid())
            throw std::runtime_error("cannot create a temporary folder for erp-sim");
        m_dataDir = m_tempDir->path();
    } else {
        m_dataDir = m_options.dataDir;
    }
    // Zero is passed on as it is, and launch() replaces it with the port the server reports.
    m_port = m_options.port;
    launch();
#endif
}

ErpSimProcess::~ErpSimProcess() {
    // An exception leaving a destructor would terminate the test program, so a failed stop is
    // swallowed.
    try {
        stop();
    } catch (...) {
    }
}

QString ErpSimProcess::origin() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_options.certFile.isEmpty() ? "http" : "https")
        .arg(m_port);
}

bool ErpSimProcess::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

// Only one failure is retried: the process exits before its first full line was read while the
// port is a fixed one. A failed start, unexpected output, silence or a failed probe throws at
// once.
void ErpSimProcess::launch() {
#ifdef VDR_ERP_SIM_PATH
    // A restart on the same port may briefly find it still held by the previous process.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Assigning here destroys the QProcess of the attempt before. launch() does not look for a
        // running server itself: start() checks first and restart() stops it first.
        m_process = std::make_unique<QProcess>();
        // Standard error goes straight to the test's own, which leaves standard output for the
        // port line alone.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{
            "--port",  QString::number(m_port), "--seed", QString::number(m_options.seed), "--data",
            m_dataDir, "--exit-with-parent"};
        if (!m_options.certFile.isEmpty())
            args << "--tls-cert" << m_options.certFile << "--tls-key" << m_options.keyFile;
        if (m_options.verbose)
            args << "--verbose";
        if (m_options.catalog > 0)
            args << "--catalog" << QString::number(m_options.catalog);
        m_process->start(QStringLiteral(VDR_ERP_SIM_PATH), args);
        if (!m_process->waitForStarted(10000))
            throw std::runtime_error("cannot start erp-sim: " + m_process->errorString().toStdString());

        static const QRegularExpression listening(
            QStringLiteral("erp-sim listening on (\\S+)://[^:]+:(\\d+)"));
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            // Output can arrive in pieces, so it is collected until a whole line is there. This
            // test comes before the state check below, so a line already read still counts if the
            // process has since exited.
            const int newline = out.indexOf('\n');
            if (newline >= 0) {
                const auto match = listening.match(QString::fromUtf8(out.left(newline)));
                if (!match.hasMatch())
                    throw std::runtime_error("unexpected erp-sim output: " + out.toStdString());
                // From now on the port is fixed, even if zero was asked for. A later launch
                // requests the same one, and an origin handed out earlier stays valid.
                m_port = match.captured(2).toInt();
                if (!waitUntilHealthy(10000))
                    throw std::runtime_error("erp-sim does not answer its health probe");
                return;
            }
            if (m_process->state() != QProcess::Running)
                break;
            m_process->waitForReadyRead(100);
            out += m_process->readAllStandardOutput();
        }
        // The loop ends either by time or because the process exited; the state tells which. A
        // process still running here has used up its 30 s.
        if (m_process->state() == QProcess::Running)
            throw std::runtime_error("erp-sim did not report its port within 30 s");
        m_process->waitForFinished(1000);
        // With port 0 there was no particular port to wait for, so a held port cannot be the
        // reason and another try would not help.
        if (m_port == 0)
            throw std::runtime_error("erp-sim exited during start-up");
        QThread::msleep(100); // the fixed port is still held; try again
    }
    // Reached after 20 early exits on a fixed port, with about 2 s of pauses between them.
    throw std::runtime_error("erp-sim cannot listen on port " + std::to_string(m_port));
#endif
}

// The time limit is checked only between tries, so a try under way is not cut off by it. The
// connection timeout is lowered to 1 s to keep failed tries short.
bool ErpSimProcess::waitUntilHealthy(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        auto c = clientFor(m_options, m_port);
        c->set_connection_timeout(1);
        if (auto r = c->Get("/__sim/state"); r && r->status == 200)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Asks the process to end and gives it 10 s before killing it. Calling it again does nothing, and
// start() can bring the server back on the same port and folder.
void ErpSimProcess::stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

// Gives the server no chance to shut down in order, unlike stop(). Waiting for the exit lets a
// following start() find the old process gone.
void ErpSimProcess::kill() {
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
}

void ErpSimProcess::start() {
    if (isRunning())
        return;
    launch();
}

void ErpSimProcess::restart() {
    stop();
    launch();
}

// --- control API --------------------------------------------------------------------------------------

json::value ErpSimProcess::admin(const std::string& method, const std::string& path,
                                 const json::value& body) {
    // The control helpers below all end here. A method other than GET or DELETE is sent as POST,
    // and a transport failure, a status other than 200 or a body that is not JSON throws, so a
    // helper that returns has been accepted.
    auto c = clientFor(m_options, m_port);
    const std::string target = "/__sim/" + withoutSlash(path);
    // A null body is sent as empty text, not as the JSON word "null".
    const std::string text = body.is_null() ? std::string() : json::serialize(body);
    httplib::Result r = method == "GET"      ? c->Get(target)
                        : method == "DELETE" ? c->Delete(target)
                                             : c->Post(target, text, "application/json");
    if (!r)
        throw std::runtime_error("erp-sim control call " + method + " " + target +
                                 " failed: " + httplib::to_string(r.error()));
    // Parsing with an error code does not throw, so the status can be judged first: a plain-text
    // error answer is reported with its status and body, not as bad JSON.
    json::error_code ec;
    json::value v = json::parse(r->body, ec);
    if (r->status != 200)
        throw std::runtime_error("erp-sim control call " + method + " " + target + " answered " +
                                 std::to_string(r->status) + ": " + r->body);
    if (ec)
        throw std::runtime_error("erp-sim control call " + target + " answered non-JSON: " + r->body);
    return v;
}

// The process and its port stay as they are, unlike with kill(). up() is itself a control call and
// needs the server process running.
void ErpSimProcess::down() {
    admin("POST", "down");
}
void ErpSimProcess::up() {
    admin("POST", "up");
}
void ErpSimProcess::setLatency(int ms) {
    admin("POST", "latency", json::object{{"ms", ms}});
}

void ErpSimProcess::failNext(const std::string& pathRegex, int status, int times, const json::value& body,
                             const std::string& method) {
    // A null body and an empty method are left out of the call altogether.
    json::object o{{"path", pathRegex}, {"status", status}, {"times", times}};
    if (!body.is_null())
        o["body"] = body;
    if (!method.empty())
        o["method"] = method;
    admin("POST", "fail", o);
}

void ErpSimProcess::failNextWithText(const std::string& pathRegex, int status, const std::string& text,
                                     int times) {
    // The body travels as a JSON string here, where failNext() passes on any JSON value.
    admin("POST", "fail",
          json::object{{"path", pathRegex}, {"status", status}, {"times", times}, {"body", text}});
}

void ErpSimProcess::dropNext(const std::string& pathRegex, int times, const std::string& method,
                             int retries) {
    // Uses the same control call as failNext(), with 0 in place of an HTTP status to ask for a
    // dropped connection.
    json::object o{{"path", pathRegex}, {"status", 0}, {"times", times}, {"retries", retries}};
    if (!method.empty())
        o["method"] = method;
    admin("POST", "fail", o);
}

void ErpSimProcess::delayNext(const std::string& pathRegex, int ms, int times) {
    // Status -1, again no HTTP status, goes with delay_ms to ask for a slow answer.
    admin("POST", "fail",
          json::object{{"path", pathRegex}, {"status", -1}, {"times", times}, {"delay_ms", ms}});
}

void ErpSimProcess::dropAfterCommit(int count, const std::vector<std::string>& kinds, int retries) {
    json::array k;
    for (const auto& kind : kinds)
        k.emplace_back(kind);
    admin("POST", "drop-after-commit", json::object{{"count", count}, {"kinds", k}, {"retries", retries}});
}

void ErpSimProcess::randomFaults(const RandomFaults& f) {
    // Every field is sent each time, so values left at their defaults are sent too and nothing is
    // merged with an earlier call on this side.
    admin("POST", "random-faults",
          json::object{{"p500", f.p500},
                       {"p_drop", f.pDrop},
                       {"p_delay", f.pDelay},
                       {"p429", f.p429},
                       {"p_maintenance", f.pMaintenance},
                       {"p_stall", f.pStall},
                       {"p_drop_after_commit", f.pDropAfterCommit},
                       {"delay_ms", f.delayMs},
                       {"stall_ms", f.stallMs},
                       {"seed", f.seed},
                       {"path", f.pathRegex}});
}

void ErpSimProcess::stallBody(const std::string& pathRegex, int ms, int times, const std::string& method) {
    admin("POST", "stall-body",
          json::object{{"path", pathRegex}, {"ms", ms}, {"times", times}, {"method", method}});
}

void ErpSimProcess::maintenanceNext(const std::string& pathRegex, int times) {
    // The page comes with status 200, so a client can recognise it only by the body.
    failNextWithText(pathRegex, 200, kMaintenancePage, times);
}

void ErpSimProcess::stopRandomFaults() {
    admin("POST", "random-faults", json::object{{"enabled", false}});
}
void ErpSimProcess::clearFaults() {
    admin("POST", "clear-faults");
}
void ErpSimProcess::setOverselling(bool allow) {
    admin("POST", "overselling", json::object{{"allow", allow}});
}
void ErpSimProcess::grant(const std::string& role, const std::string& permission) {
    admin("POST", "grant", json::object{{"role", role}, {"permission", permission}});
}
void ErpSimProcess::setTerminalsEnabled(bool enabled) {
    admin("POST", "terminals", json::object{{"enabled", enabled}});
}

void ErpSimProcess::setStock(int64_t variationId, int64_t locationId, double qty) {
    admin("POST", "stock",
          json::object{{"variation_id", variationId}, {"location_id", locationId}, {"qty", qty}});
}

double ErpSimProcess::stock(int64_t variationId, int64_t locationId) {
    const json::value v = admin("GET", "stock?variation_id=" + std::to_string(variationId) +
                                           "&location_id=" + std::to_string(locationId));
    const json::value& q = v.at("qty");
    // NaN compares unequal to everything, itself included, so a test for "no quantity" needs
    // std::isnan.
    if (q.is_null())
        return std::numeric_limits<double>::quiet_NaN();
    // A whole quantity such as 5 may arrive as a JSON integer, on which as_double() would throw.
    return q.is_double() ? q.as_double() : double(q.to_number<int64_t>());
}

void ErpSimProcess::reset() {
    admin("POST", "reset");
}
void ErpSimProcess::expireSessions() {
    admin("POST", "expire-sessions");
}

int ErpSimProcess::countSalesWithKey(const std::string& key) {
    // The key is encoded because characters such as & or + would change the query.
    return int(admin("GET", "sales?idempotency_key=" + httplib::detail::encode_query_param(key))
                   .at("count")
                   .as_int64());
}

// Pairs with lastTransactionId(): note the id, make the sales, then ask for those after it.
json::array ErpSimProcess::salesAfter(int64_t id) {
    return admin("GET", "sales?after_id=" + std::to_string(id)).at("sales").as_array();
}

int64_t ErpSimProcess::lastTransactionId() {
    return admin("GET", "state").at("last_transaction_id").as_int64();
}

int ErpSimProcess::countPaymentsWithKey(const std::string& key) {
    return int(admin("GET", "payments?idempotency_key=" + httplib::detail::encode_query_param(key))
                   .at("count")
                   .as_int64());
}

json::array ErpSimProcess::paymentsOf(int64_t transactionId) {
    return admin("GET", "payments?transaction_id=" + std::to_string(transactionId)).at("payments").as_array();
}

json::array ErpSimProcess::requestLog(int last, const std::string& pathRegex) {
    std::string q = "requests?last=" + std::to_string(last);
    if (!pathRegex.empty())
        q += "&path=" + httplib::detail::encode_query_param(pathRegex);
    return admin("GET", q).at("requests").as_array();
}

void ErpSimProcess::clearRequestLog() {
    admin("DELETE", "requests");
}
json::object ErpSimProcess::fixtures() {
    return admin("GET", "fixtures").as_object();
}
json::object ErpSimProcess::state() {
    return admin("GET", "state").as_object();
}

// --- ERP paths ------------------------------------------------------------------------------------------

json::value ErpSimProcess::Response::json() const {
    // A body that is not JSON comes back as a JSON string holding the text, so this does not throw
    // on an HTML page; looking up a member in it does.
    json::error_code ec;
    json::value v = json::parse(body, ec);
    return ec ? json::value(json::string(body)) : v;
}

// HTTP header names ignore case, hence the search instead of a map lookup. The first match wins,
// and a missing header gives an empty string.
std::string ErpSimProcess::Response::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

ErpSimProcess::Session ErpSimProcess::login(const std::string& username, const std::string& password) {
    const Response r =
        request("POST", "api/pos/auth/login", json::object{{"username", username}, {"password", password}});
    if (r.status != 200)
        throw std::runtime_error("erp-sim login of " + username + " answered " + std::to_string(r.status) +
                                 ": " + r.body);
    const json::value v = r.json();
    Session s;
    s.token = std::string(v.at("token").as_string());
    // A tenant that is not a string, such as null, becomes empty, and requestText() then sends no
    // X-Tenant header.
    s.tenant = v.at("tenant").is_string() ? std::string(v.at("tenant").as_string()) : std::string();
    s.user = v.at("user").as_object();
    return s;
}

ErpSimProcess::Response ErpSimProcess::request(const std::string& method, const std::string& path,
                                               const json::value& body, const Session* session,
                                               const std::multimap<std::string, std::string>& extraHeaders) {
    return requestText(method, path, body.is_null() ? std::string() : json::serialize(body),
                       "application/json", session, extraHeaders);
}

ErpSimProcess::Response
ErpSimProcess::requestText(const std::string& method, const std::string& path, const std::string& text,
                           const std::string& contentType, const Session* session,
                           const std::multimap<std::string, std::string>& extraHeaders) {
    // Unlike admin(), an error status is not thrown but returned, since tests look at refusals
    // too.
    auto c = clientFor(m_options, m_port);
    httplib::Headers headers{{"Accept", "application/json"}};
    if (session) {
        headers.emplace("Authorization", "Bearer " + session->token);
        if (!session->tenant.empty())
            headers.emplace("X-Tenant", session->tenant);
    }
    bool ownEncoding = false;
    // The header list allows repeated names, so an extra Accept or Authorization is added beside
    // the one set above and does not replace it.
    for (const auto& [k, v] : extraHeaders) {
        headers.emplace(k, v);
        ownEncoding = ownEncoding || strcasecmp(k.c_str(), "Accept-Encoding") == 0;
    }
    // A caller that names its own Accept-Encoding gets the body as it was sent: with gzip it stays
    // compressed, and json() cannot parse it.
    c->set_decompress(!ownEncoding);
    const std::string target = "/" + withoutSlash(path);
    // GET and DELETE ignore the text, and an unknown method falls through to POST.
    httplib::Result r = [&] {
        if (method == "GET")
            return c->Get(target, headers);
        if (method == "DELETE")
            return c->Delete(target, headers);
        if (method == "PUT")
            return c->Put(target, headers, text, contentType.c_str());
        if (method == "PATCH")
            return c->Patch(target, headers, text, contentType.c_str());
        return c->Post(target, headers, text, contentType.c_str());
    }();
    Response out;
    // No answer at all, as after a dropped connection, gives a Response with its initial values
    // instead of an exception.
    if (!r)
        return out;
    out.status = r->status;
    for (const auto& [k, v] : r->headers)
        out.headers.emplace(k, v);
    out.body = r->body;
    return out;
}

} // namespace vdr::test
