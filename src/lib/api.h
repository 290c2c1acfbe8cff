#pragma once

#include "host/abort_signal.h"
#include "lib/errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>

namespace vdr {

class Runtime;

// The server and session a request goes to. Normally read when the request is built; a caller that
// checked something against them (the outbox replay) pins them so the request cannot pick up a
// session that changed in between.
struct ApiSession {
    QString origin;
    std::optional<QString> token;
    std::optional<QString> tenant;

    bool operator==(const ApiSession&) const = default;
};

struct RequestOptions {
    std::string method = "GET";
    std::optional<boost::json::value> body; // sent as JSON text when present
    bool anonymous = false;                 // no session headers (sign-in)
    host::AbortSignalPtr signal;            // caller's cancellation, reported like a time-out
    int timeoutMs = 0;                      // 0: the default request time-out (20000 ms)
    bool silentOffline = false;             // do not raise "server down" on a network failure
    std::optional<ApiSession> session;      // send exactly here and as this session
};

inline constexpr char kHealthPath[] = "api/health";
inline constexpr char kHealthFallbackPath[] = "connector/api/business-details";
inline constexpr char kHealthService[] = "vdr-erp";

// The ERP HTTP client: every call from the client to the ERP server goes through it. Failures are
// exactly two kinds: OfflineError (no answer) and ApiError (an answer outside 200–299).
class ApiClient {
public:
    explicit ApiClient(Runtime& runtime);

    // The single request underneath everything else; answers the parsed body (null when empty,
    // the raw text when it is not JSON). The time-out and the caller's signal cover the whole
    // answer, body included. An answer of any status raises "server answered".
    QCoro::Task<boost::json::value> fetch(std::string path, RequestOptions options = {});

    // A read, retried on transient failures (offline, 5xx, 429) after 300 and 600 ms; the first
    // two attempts do not raise "server down".
    QCoro::Task<boost::json::value> get(std::string path, host::AbortSignalPtr signal = {});
    QCoro::Task<boost::json::value>
    post(std::string path, std::optional<boost::json::value> body = std::nullopt, bool anonymous = false);
    QCoro::Task<boost::json::value> put(std::string path,
                                        std::optional<boost::json::value> body = std::nullopt);
    QCoro::Task<boost::json::value> del(std::string path);

    // True when the ERP server is up. Never throws and never raises "server down".
    QCoro::Task<bool> pingHealth(std::optional<int> timeoutMs = std::nullopt);

    // The ERP origin in use: the api_base setting, or the default origin.
    QCoro::Task<QString> base();
    // The origin with the stored token and tenant, as the next request would use them.
    QCoro::Task<ApiSession> currentSession();

private:
    struct SessionHeaders {
        std::optional<QString> token;
        std::optional<QString> tenant;
    };
    QCoro::Task<SessionHeaders> sessionHeaders();

    Runtime& m_runtime;
    // Expires with the client: a retry waiting out its back-off must not resume into a client
    // (and a runtime) that is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

ApiClient& api();

inline QCoro::Task<boost::json::value> apiFetch(std::string path, RequestOptions options = {}) {
    return api().fetch(std::move(path), std::move(options));
}
inline QCoro::Task<bool> pingHealth(std::optional<int> timeoutMs = std::nullopt) {
    return api().pingHealth(timeoutMs);
}

// The server's own message in an error body: `message`, `error.message`, or the first text of the
// first member of `errors` (in the order the server sent the members).
std::optional<std::string> errorMessageOf(const boost::json::value& body);

// Query string of the parameters in their order, "?"-prefixed, members that are null or empty text
// left out (0 and false kept); form-encoded. The empty string when nothing is left.
std::string qs(const boost::json::object& params);

} // namespace vdr
