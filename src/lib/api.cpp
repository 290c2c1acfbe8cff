/*
 * Carries JSON requests to the server and turns each outcome into a value, an ApiError or an
 * OfflineError. The verb methods fill in RequestOptions and go through fetch(), which picks the
 * origin and session headers, sends under one Deadline, tells the host's events whether the server
 * answered, and parses the body. Of the verbs, only get() repeats a failed attempt, and just for
 * failures that isTransient() accepts. pingHealth() goes around fetch(), so it raises no events
 * and reports failures as false.
 */
#include "lib/api.h"

#include "host/http_service.h"
#include "host/services.h"
#include "lib/clock.h"
#include "lib/json_util.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"

#include <QCoro/QCoroTimer>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>

namespace vdr {

namespace {

// A body read as text: a leading byte-order mark dropped, bytes that are not UTF-8 replaced
// (U+FFFD), as a browser reads an answer before parsing it.
QByteArray bodyText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    return QString(decoder(bytes)).toUtf8();
}

// The body as JSON. Most answers parse as they come; only the rest are read as text first.
std::optional<json::value> parseBodyJson(const QByteArray& bytes) {
    if (auto parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size()))))
        return parsed;
    const QByteArray text = bodyText(bytes);
    // Decoding changed nothing, so a second parse would fail just like the first.
    if (text == bytes)
        return std::nullopt;
    return parseJson(std::string_view(text.constData(), size_t(text.size())));
}

// Empty text → null; JSON → its value; anything else → the raw text.
json::value parseBody(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return nullptr;
    if (auto parsed = parseBodyJson(bytes))
        return std::move(*parsed);
    const QByteArray text = bodyText(bytes);
    return json::value(json::string_view(text.constData(), size_t(text.size())));
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

std::string joinPath(const QString& base, const std::string& path) {
    std::string_view p = path;
    // Drops one leading slash so that "/items" and "items" both give base + "/items"; further
    // slashes stay in the path.
    if (!p.empty() && p.front() == '/')
        p.remove_prefix(1);
    return base.toStdString() + "/" + std::string(p);
}

QUrl toUrl(const std::string& url) {
    // StrictMode takes the text as already percent-encoded, so values placed in a path must be
    // encoded by then, as qs() does for its parameters.
    return QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
}

// Aborts `target` after `ms`, or when `caller` aborts; stops doing so once disarmed.
class Deadline {
public:
    Deadline(int ms, const host::AbortSignalPtr& caller) : m_signal(host::makeAbortSignal()) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, m_signal.get(), &host::AbortSignal::abort);
        m_timer.start(ms);
        if (caller) {
            // A caller that aborted earlier will not signal again for this request, so its present
            // state is checked as well as its later signal.
            if (caller->aborted())
                m_signal->abort();
            m_listener = QObject::connect(caller.get(), &host::AbortSignal::abortRequested, m_signal.get(),
                                          &host::AbortSignal::abort);
        }
    }
    ~Deadline() { disarm(); }
    // Also run by the destructor. Without the disconnect, a caller's signal that outlives the
    // request would go on aborting a finished one.
    void disarm() {
        m_timer.stop();
        QObject::disconnect(m_listener);
    }
    const host::AbortSignalPtr& signal() const { return m_signal; }

private:
    host::AbortSignalPtr m_signal;
    QTimer m_timer;
    QMetaObject::Connection m_listener;
};

bool isTransient(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const OfflineError&) {
        return true;
    } catch (const ApiError& e) {
        // Server errors and 429 may pass with time. Another 4xx, such as 404 or 422, would get the
        // same answer again, so it is not retried.
        return e.status() >= 500 || e.status() == 429;
    } catch (...) {
        return false;
    }
}

std::string valueText(const json::value& v) {
    switch (v.kind()) {
    case json::kind::null:
        return {};
    case json::kind::bool_:
        return v.get_bool() ? "true" : "false";
    case json::kind::int64:
        return std::to_string(v.get_int64());
    case json::kind::uint64:
        return std::to_string(v.get_uint64());
    case json::kind::double_:
        return decimalText(v.get_double());
    case json::kind::string:
        return std::string(v.get_string());
    case json::kind::array: {
        std::string out;
        bool first = true;
        for (const json::value& e : v.get_array()) {
            // A flag is used instead of testing whether out is empty, because null yields no text:
            // [null, 1] must give ",1". Nested arrays flatten, so [1, [2, 3]] gives "1,2,3".
            if (!first)
                out += ',';
            first = false;
            out += valueText(e);
        }
        return out;
    }
    case json::kind::object:
        return toJsonText(v);
    }
    return {};
}

// application/x-www-form-urlencoded, as HTML forms encode it.
void formEncode(std::string& out, std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    // The bytes are read as unsigned, since a negative char would index outside the hex table. The
    // two bytes of "é", C3 and A9, become "%C3%A9", and "a b&c" becomes "a+b%26c".
    for (unsigned char c : text) {
        // ASCII ranges spelled out: std::isalnum follows the C locale, which may count bytes of
        // UTF-8 text as letters.
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

} // namespace

ApiClient::ApiClient(Runtime& runtime) : m_runtime(runtime) {
}

ApiClient& api() {
    return Runtime::current().get<ApiClient>();
}

QCoro::Task<QString> ApiClient::base() {
    co_return co_await m_runtime.get<SecureStore>().read(settings::apiBase);
}

QCoro::Task<ApiClient::SessionHeaders> ApiClient::sessionHeaders() {
    SecureStore& store = m_runtime.get<SecureStore>();
    // Both reads start before either is awaited.
    auto tokenTask = store.read(settings::token);
    auto tenantTask = store.read(settings::tenant);
    SessionHeaders headers;
    headers.token = co_await tokenTask;
    headers.tenant = co_await tenantTask;
    co_return headers;
}

// Takes origin, token and tenant together. Passed on in RequestOptions::session, they keep a
// request on that session even if the stored settings change before it is sent.
QCoro::Task<ApiSession> ApiClient::currentSession() {
    ApiSession session;
    session.origin = co_await base();
    const SessionHeaders headers = co_await sessionHeaders();
    session.token = headers.token;
    session.tenant = headers.tenant;
    co_return session;
}

QCoro::Task<json::value> ApiClient::fetch(std::string path, RequestOptions options) {
    QString origin;
    // A session given by the caller replaces the stored origin here and the stored token and
    // tenant below, so the two sources are not mixed.
    if (options.session)
        origin = options.session->origin;
    else
        origin = co_await base();
    host::HttpRequest request;
    request.method = QByteArray::fromStdString(options.method);
    request.url = toUrl(joinPath(origin, path));
    request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    // An anonymous request carries neither token nor tenant, even when a session was passed in.
    // Otherwise an empty token or tenant counts as none and its header is left out.
    if (!options.anonymous) {
        SessionHeaders session;
        if (options.session)
            session = {options.session->token, options.session->tenant};
        else
            session = co_await sessionHeaders();
        if (session.token && !session.token->isEmpty())
            request.headers.append({"Authorization", "Bearer " + session.token->toUtf8()});
        if (session.tenant && !session.tenant->isEmpty())
            request.headers.append({"X-Tenant", session.tenant->toUtf8()});
    }
    if (options.body)
        request.body = QByteArray::fromStdString(toJsonText(*options.body));

    host::Services& services = m_runtime.host();
    const int timeoutMs = options.timeoutMs > 0 ? options.timeoutMs : timings().requestTimeoutMs;
    std::unique_ptr<host::HttpResponse> response;
    QByteArray bytes;
    bool failed = false;
    {
        // One deadline for the whole answer: a server that sends the head and then stalls the body
        // must not hold the caller (a sale at the till, a sync pass) beyond it.
        Deadline deadline(timeoutMs, options.signal);
        try {
            response = co_await services.http().send(std::move(request), deadline.signal());
            // Reading the body is inside the same try, so an answer that breaks off after its
            // status line still counts as offline, not as a short body.
            bytes = co_await response->body(deadline.signal());
        } catch (const host::HttpFailure&) {
            failed = true;
        }
    }
    if (failed) {
        // silentOffline holds back only the event; the caller still gets the OfflineError.
        if (!options.silentOffline)
            services.events().raiseServerDown();
        throw OfflineError();
    }
    // Raised before the status is looked at: a 401 or a 500 also proves that the server can be
    // reached.
    services.events().raiseServerAnswered();

    json::value parsed = parseBody(bytes);
    const int status = response->status();
    if (!isSuccess(status)) {
        // The message is taken out before parsed is moved into the error, which keeps the whole
        // body for the caller. A body without a usable message gives text such as "HTTP 503".
        std::string message = errorMessageOf(parsed).value_or("HTTP " + std::to_string(status));
        throw ApiError(status, std::move(message), std::move(parsed));
    }
    co_return parsed;
}

QCoro::Task<json::value> ApiClient::get(std::string path, host::AbortSignalPtr signal) {
    constexpr int kAttempts = 3;
    // The wait between attempts can outlast this client. The weak pointer lets the coroutine
    // notice that without touching a member.
    const std::weak_ptr<int> alive = m_alive;
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            // Built anew for each attempt because fetch() takes the options by move; path is
            // copied for the same reason.
            RequestOptions options;
            options.signal = signal;
            options.silentOffline = attempt < kAttempts - 1; // a passing blip does not flip us offline
            // The co_await has to happen inside the try. Returning the task itself would let its
            // exception pass by this handler.
            co_return co_await fetch(path, std::move(options));
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt == kAttempts - 1 || !isTransient(failure))
            std::rethrow_exception(failure);
        // The shift doubles the wait: with a retryBackoffMs of 200 the pauses are 200 and 400 ms,
        // and the third failure is thrown without a pause.
        co_await QCoro::sleepFor(std::chrono::milliseconds(timings().retryBackoffMs << attempt));
        // The next fetch() would use m_runtime through a destroyed object, so the last failure
        // ends the loop here.
        if (alive.expired())
            std::rethrow_exception(failure);
    }
}

// Sent once, unlike get(): when the answer to a POST is lost, the server may already have carried
// it out, and a repeat could apply it twice.
QCoro::Task<json::value> ApiClient::post(std::string path, std::optional<json::value> body, bool anonymous) {
    RequestOptions options;
    options.method = "POST";
    options.body = std::move(body);
    options.anonymous = anonymous;
    co_return co_await fetch(std::move(path), std::move(options));
}

QCoro::Task<json::value> ApiClient::put(std::string path, std::optional<json::value> body) {
    RequestOptions options;
    options.method = "PUT";
    options.body = std::move(body);
    co_return co_await fetch(std::move(path), std::move(options));
}

QCoro::Task<json::value> ApiClient::del(std::string path) {
    RequestOptions options;
    options.method = "DELETE";
    co_return co_await fetch(std::move(path), std::move(options));
}

QCoro::Task<bool> ApiClient::pingHealth(std::optional<int> timeoutMs) {
    try {
        int ms = timeoutMs.value_or(0);
        // A missing, zero or negative argument means the stored setting. It is clamped before the
        // conversion, because a double outside the int range has no defined int value; a setting
        // of 0.4 becomes 1 ms.
        if (ms <= 0) {
            const double setting = co_await m_runtime.get<SecureStore>().read(settings::healthTimeoutMs);
            ms = int(std::clamp(setting, 1.0, double(std::numeric_limits<int>::max())));
        }
        const QString origin = co_await base();
        host::HttpService& http = m_runtime.host().http();
        // One deadline covers the whole probe, fallback included.
        Deadline deadline(ms, {});

        host::HttpRequest probe;
        // This first probe goes out without token or tenant; only the fallback further down sends
        // them.
        probe.url = toUrl(origin.toStdString() + "/" + kHealthPath);
        probe.headers = {{"Accept", "application/json"}};
        probe.noStore = true;
        {
            auto response = co_await http.send(std::move(probe), deadline.signal());
            // Only a success with JSON is read; anything else goes to the fallback at once.
            if (isSuccess(response->status()) && response->header("Content-Type").contains("json")) {
                const QByteArray body = co_await response->body(deadline.signal());
                const auto parsed = parseBodyJson(body);
                // A success that claims to be JSON but does not parse ends the check as false,
                // without the fallback. Valid JSON that names another service or lacks a true "ok"
                // does go on to it.
                if (!parsed)
                    co_return false;
                const json::value* service = member(*parsed, "service");
                const json::value* ok = member(*parsed, "ok");
                if (service && service->is_string() && service->get_string() == kHealthService && ok &&
                    ok->is_bool() && ok->get_bool())
                    co_return true;
            }
        }

        // Not our health answer: ask for something only the ERP server answers, as the session.
        host::HttpRequest fallback;
        fallback.url = toUrl(origin.toStdString() + "/" + kHealthFallbackPath);
        fallback.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
        const SessionHeaders session = co_await sessionHeaders();
        if (session.token && !session.token->isEmpty())
            fallback.headers.append({"Authorization", "Bearer " + session.token->toUtf8()});
        if (session.tenant && !session.tenant->isEmpty())
            fallback.headers.append({"X-Tenant", session.tenant->toUtf8()});
        auto response = co_await http.send(std::move(fallback), deadline.signal());
        const QByteArray body = co_await response->body(deadline.signal());
        if (!isSuccess(response->status()) || !response->header("Content-Type").contains("json"))
            co_return false;
        const auto parsed = parseBodyJson(body);
        // The presence of "data" is enough; its value may be null or empty.
        co_return parsed && parsed->is_object() && parsed->get_object().contains("data");
    } catch (...) {
        co_return false;
    }
}

// Tries "message", then "error.message", then the first entry of the first field in "errors":
// {"errors": {"qty": ["Required"]}} gives "Required". A field of the wrong type is passed over,
// and a body that is not an object has no message.
std::optional<std::string> errorMessageOf(const json::value& body) {
    const json::object* o = body.if_object();
    if (!o)
        return std::nullopt;
    if (const json::value* m = o->if_contains("message"); m && m->is_string())
        return std::string(m->get_string());
    if (const json::value* e = o->if_contains("error"); e && e->is_object())
        if (const json::value* m = e->get_object().if_contains("message"); m && m->is_string())
            return std::string(m->get_string());
    if (const json::value* errors = o->if_contains("errors"); errors && errors->is_object()) {
        const json::object& fields = errors->get_object();
        if (!fields.empty()) {
            const json::value& first = fields.begin()->value();
            if (first.is_array() && !first.get_array().empty() && first.get_array()[0].is_string())
                return std::string(first.get_array()[0].get_string());
        }
    }
    return std::nullopt;
}

std::string qs(const json::object& params) {
    std::string out;
    for (const auto& kv : params) {
        const json::value& v = kv.value();
        // Only null and empty text are left out; false and 0 are real values and are sent. {"q":
        // "a b", "x": null, "page": 2} gives "?q=a+b&page=2".
        if (v.is_null() || (v.is_string() && v.get_string().empty()))
            continue;
        // Testing the output rather than the position keeps the "?" right when the first
        // parameters were skipped. With nothing to send the result is empty, without a lone "?".
        out += out.empty() ? '?' : '&';
        formEncode(out, kv.key());
        out += '=';
        formEncode(out, valueText(v));
    }
    return out;
}

} // namespace vdr
