/*
 * Runs the HTTP side of the simulator: it sets up the httplib server, keeps its own route table
 * and takes each request from arrival to answer. A request that is not for the control API is
 * logged, passed through the configured faults, matched to a route, authenticated, and run by its
 * handler inside a transaction under the store lock. Faults act at two points: some replace the
 * handler altogether, others wait until it has committed and then cut or stall the answer. Three
 * locks guard the store, the fault settings and the request log. The constructor registers the
 * routes, bind() must succeed before serve(), and stop() ends serving.
 */
#include "app.h"

#include "security.h"

#include <algorithm>
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace sim {

namespace {

// Empty segments are kept: "a/b" gives two, "a/" gives "a" and an empty one, and an empty path
// gives a single empty segment. A trailing slash therefore makes a different route. The loop runs
// one step past the end so that the last segment is added too.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            out.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

void writeJson(httplib::Response& res, int status, const json::value& body) {
    res.status = status;
    res.set_content(dump(body), "application/json");
}

// Tells the body-carrying methods whether there is anything to read. A Content-Length of 0 counts
// as a body, which is harmless as nothing is waited for.
bool hasBody(const httplib::Request& req) {
    if (req.has_header("Content-Length"))
        return true;
    return lower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
}

// Whether the client accepts an encoding (a q of 0 refuses it).
bool accepts(const std::string& header, const std::string& coding) {
    // The first entry that names the coding or is "*" decides. For "gzip;q=0, br", gzip is refused
    // because its q parses to 0, and br is accepted because it has no q at all.
    size_t i = 0;
    while (i <= header.size()) {
        size_t j = header.find(',', i);
        if (j == std::string::npos)
            j = header.size();
        std::string item = lower(trim(std::string_view(header).substr(i, j - i)));
        const size_t semi = item.find(';');
        const std::string name = trim(item.substr(0, semi));
        if (name == coding || name == "*") {
            if (semi == std::string::npos)
                return true;
            const std::string q = item.substr(semi + 1);
            const size_t eq = q.find('=');
            return eq == std::string::npos || std::atof(q.c_str() + eq + 1) > 0;
        }
        i = j + 1;
    }
    return false;
}

// httplib would compress Brotli at its slowest quality; the sim compresses its JSON itself at
// a quality that costs a few milliseconds per megabyte and still shrinks a catalog tenfold.
bool compressInto(std::string& body, const std::string& acceptEncoding, std::string& encoding) {
    // Returns true only after body has been replaced and encoding set; on false both are as they
    // were, so the caller can send the body plain. Very small bodies are not worth compressing.
    if (body.size() < 512 || acceptEncoding.empty())
        return false;
    if (accepts(acceptEncoding, "br")) {
        // Goes in as the capacity of the output buffer and comes back from the encoder as the
        // number of bytes written, which is why out is resized to it afterwards.
        size_t size = BrotliEncoderMaxCompressedSize(body.size());
        std::string out(size, '\0');
        if (BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, body.size(),
                                  reinterpret_cast<const uint8_t*>(body.data()), &size,
                                  reinterpret_cast<uint8_t*>(out.data()))) {
            out.resize(size);
            body.swap(out);
            encoding = "br";
            return true;
        }
    }
    // Also reached when the client accepts Brotli but the encoder failed.
    if (accepts(acceptEncoding, "gzip")) {
        z_stream z{};
        // The window value 31 is zlib's way of asking for a 15-bit window plus 16 for a gzip
        // header and trailer; a plain 15 would produce a zlib stream, which is not what "gzip"
        // announces.
        if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        std::string out(deflateBound(&z, uLong(body.size())) + 32, '\0');
        z.next_in = reinterpret_cast<Bytef*>(body.data());
        z.avail_in = uInt(body.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        // The whole input is compressed in one call, so the buffer is sized from deflateBound. The
        // byte count is read before deflateEnd, and that call comes before the result check so the
        // zlib state is freed on failure too.
        const int rc = deflate(&z, Z_FINISH);
        const size_t produced = z.total_out;
        deflateEnd(&z);
        if (rc != Z_STREAM_END)
            return false;
        out.resize(produced);
        body.swap(out);
        encoding = "gzip";
        return true;
    }
    return false;
}

// Ports are stored in network byte order, hence ntohs. Other address families, such as Unix
// sockets, give -1.
int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// Also called on descriptors that are not connections: getsockname fails on files and pipes, and
// getpeername fails on the listening socket, so all of these give false.
bool isConnection(int fd, int localPort, int remotePort) {
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0)
        return false;
    return portOf(local) == localPort && portOf(peer) == remotePort;
}

// Prepares a body for the request log: masks top-level password and token fields, shortens large
// images and limits the length. A body above 64 KB (4 × 16 KB) is not parsed at all.
std::string redactBody(const std::string& body) {
    constexpr size_t kMax = 16 * 1024; // the log keeps 2000 requests; their bodies stay small
    json::error_code ec;
    json::value v = body.size() > 4 * kMax ? json::value() : json::parse(body, ec);
    std::string out = body;
    // The size is tested again because a body too large to parse leaves ec unset and v null, which
    // would otherwise look like a successful parse.
    if (!ec && !body.empty() && body.size() <= 4 * kMax) {
        // The body is kept as sent, byte for byte, unless something in it must be masked.
        bool masked = false;
        if (auto* o = v.if_object()) {
            for (const char* secret : {"password", "token"})
                if (o->contains(secret)) {
                    (*o)[secret] = "***";
                    masked = true;
                }
            // Product photos are large; the log keeps their length only.
            if (auto* img = o->if_contains("image");
                img && img->is_string() && img->as_string().size() > 256) {
                *img = "<" + std::to_string(img->as_string().size()) + " bytes>";
                masked = true;
            }
        }
        if (masked)
            out = dump(v);
    } else if (body.find("password") != std::string::npos) {
        // Text that could not be parsed cannot be masked field by field, so if it mentions a
        // password only its length is kept.
        out = "<" + std::to_string(body.size()) + " bytes, not shown>";
    }
    // Cutting comes last, since a body shortened earlier would no longer parse and its fields
    // could not be masked.
    return out.size() > kMax ? out.substr(0, kMax) + "…" : out;
}

} // namespace

// --- users ------------------------------------------------------------------------------------------

bool User::isAdmin() const {
    // A prefix test without regard to case: "Admin", "ADMIN" and "Administrator" all count as
    // administrators.
    return lower(role).rfind("admin", 0) == 0;
}

bool User::can(const std::string& permission) const {
    // An administrator passes every check whatever the role's list says; others need the exact
    // permission string.
    return isAdmin() || std::find(permissions.begin(), permissions.end(), permission) != permissions.end();
}

// --- request context ---------------------------------------------------------------------------------

bool Ctx::hasQuery(const char* name) const {
    return http.has_param(name);
}

std::string Ctx::query(const char* name) const {
    return http.has_param(name) ? http.get_param_value(name) : "";
}

// An absent parameter and a blank one both give nullopt. The text is wrapped in a JSON string so
// that intOf applies the same number rules here as to values in a request body.
std::optional<int64_t> Ctx::queryInt(const char* name) const {
    const std::string v = trim(query(name));
    if (v.empty())
        return std::nullopt;
    json::value j = json::string(v);
    auto n = intOf(&j);
    if (!n) {
        Validation errors;
        errors.fail(name, "El campo " + std::string(name) + " debe ser un número entero.");
    }
    return n;
}

// Accepts a plain ten-character date or a longer timestamp, of which only the date part is
// returned. The whole value is checked when it is longer, so text trailing a valid date is not
// accepted on the strength of its first ten characters.
std::optional<LocalDate> Ctx::queryDate(const char* name) const {
    const std::string v = trim(query(name));
    if (v.empty())
        return std::nullopt;
    auto d = parseIsoDate(v.substr(0, 10));
    if (!d || (v.size() != 10 && !isTimestamp(v))) {
        Validation errors;
        errors.fail(name, "El campo " + std::string(name) + " debe ser una fecha AAAA-MM-DD.");
    }
    return d;
}

// Reads the i-th captured path segment, counted from 0 in the order of the placeholders in the
// route's pattern. The digits-only test and the limit of 15 keep stoll from throwing, as 15 digits
// fit easily in 64 bits. Anything malformed, and 0 as well, is answered as a record that does not
// exist.
int64_t Ctx::id(size_t i) const {
    const std::string& s = params.at(i);
    if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(s) <= 0)
        throw notFound("Registro no encontrado.");
    return std::stoll(s);
}

const json::object& Ctx::bodyObject() const {
    if (!body.is_object()) {
        Validation errors;
        errors.fail("body", "Se esperaba un objeto JSON en el cuerpo de la solicitud.");
    }
    return body.as_object();
}

// --- the server ---------------------------------------------------------------------------------------

App::App(Options options, Store& store) : m_options(std::move(options)), m_store(store) {
    {
        // The tenant is read once and kept in m_tenant; authenticate compares against that copy.
        std::lock_guard lock(m_store.lock());
        m_tenant = m_store.kv("tenant");
    }
    if (tls())
        m_server =
            std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
    else
        m_server = std::make_unique<httplib::Server>();
    registerRoutes();

    // Idle keep-alive connections hold a worker each; the pool is sized so several clients and
    // the tests' own admin calls never wait for one another.
    m_server->new_task_queue = [] {
        // httplib takes ownership of the pool returned here and deletes it when listening ends.
        return new httplib::ThreadPool(48);
    };
    // 8 << 20 is 8388608 bytes, 8 MB. This is the outer limit enforced while reading; each route's
    // own maxBody is checked later, in handle.
    m_server->set_payload_max_length(8u << 20);
    // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would let a second sim
    // share a busy port silently instead of failing to start. TCP_NODELAY (inherited by accepted
    // sockets): httplib writes an answer's head and body separately, and Nagle's algorithm would
    // hold the body back for the client's delayed ACK — about 40 ms on every kept-alive request.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    m_server->set_keep_alive_timeout(5);
    m_server->set_read_timeout(30);
    m_server->set_write_timeout(30);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res);
    };
    // Methods that may carry a body read it here rather than in the library: a request with
    // neither Content-Length nor chunked encoding has no body (as HTTP/1.1 says), where the
    // library would wait for one until the connection closes.
    auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& read) {
        // The request arrives const, so a copy receives the body, and handle then sees it just as
        // if the library had read it.
        httplib::Request full = req;
        if (hasBody(req)) {
            // Form uploads are no part of the contract: their parts are read and dropped, which
            // leaves an empty body, as before.
            const bool complete = req.is_multipart_form_data()
                                      ? read([](const httplib::MultipartFormData&) { return true; },
                                             [](const char*, size_t) { return true; })
                                      : read([&full](const char* data, size_t size) {
                                            full.body.append(data, size);
                                            return true;
                                        });
            if (!complete) {
                // Too large (the library has set 413) or broken off.
                if (res.status == -1)
                    res.status = 400;
                // Leaves without calling handle, so a request that did not arrive whole is neither
                // logged nor run. The empty answer gets its message from the error handler below.
                return;
            }
        }
        handle(full, res);
    };
    for (const char* any : {".*"}) {
        // The library is given one pattern that matches every path; choosing the route, and
        // telling 404 from 405, is left to handle. HEAD requests also come through here, as
        // httplib serves them with the GET handlers.
        m_server->Get(any, handler);
        m_server->Post(any, withBody);
        m_server->Put(any, withBody);
        m_server->Patch(any, withBody);
        m_server->Delete(any, withBody);
        m_server->Options(any, handler);
    }
    m_server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // httplib calls this for error statuses in general, including those set by handle or a
        // simulated fault. Those already have a body, and the test keeps it from being
        // overwritten.
        if (res.body.empty()) {
            if (res.status == 413)
                writeJson(res, 413, json::object{{"message", "La solicitud es demasiado grande."}});
            else if (res.status == 400)
                writeJson(res, 400, json::object{{"message", "Solicitud mal formada."}});
        }
    });
    // Last resort for exceptions thrown outside the try block in handle.
    m_server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        writeJson(res, 500, json::object{{"message", "Error interno del servidor."}});
    });
}

// Takes no lock itself, so the caller must hold the store's, as the /state route does. Settings
// that cannot be parsed, or lack the key, count as not allowed; both 1 and true mean allowed.
bool App::allowOverselling() {
    json::error_code ec;
    json::value pos = json::parse(m_store.kv("pos_settings"), ec);
    if (ec)
        return false;
    const json::value* v = member(pos, "allow_overselling");
    return v && ((v->is_int64() && v->as_int64() == 1) || (v->is_bool() && v->as_bool()));
}

int App::bind() {
    // With TLS the server is invalid when its certificate or key could not be loaded, which shows
    // up here as -1 rather than in the constructor.
    if (!m_server->is_valid())
        return -1;
    // Port 0 lets the system choose; the port actually bound is returned, so the caller can tell
    // clients where to connect.
    if (m_options.port == 0)
        return m_server->bind_to_any_port(m_options.host);
    return m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
}

void App::serve() {
    // Blocks until stop() is called, which therefore has to happen on another thread. It works on
    // the socket opened by bind().
    m_server->listen_after_bind();
}

void App::stop() {
    m_server->stop();
}

void App::add(Route r) {
    // Split before the move. handle strips the leading slash from the request path before
    // splitting it, while this does not, so patterns have to be written without one in order to
    // match.
    r.segments = splitPath(r.pattern);
    m_routes.push_back(std::move(r));
}

// The order here matters: handle takes the first route that fits path and method, so a pattern
// with a placeholder would hide a literal one of the same length and method registered after it.
void App::registerRoutes() {
    std::vector<Route> routes;
    addAuthRoutes(routes);
    addBusinessRoutes(routes);
    addCatalogRoutes(routes);
    addContactRoutes(routes);
    addSaleRoutes(routes);
    addStockRoutes(routes);
    for (auto& r : routes)
        add(std::move(r));
}

// Returns the user, or nullopt with the reason in failure for the 401 answer. It reads the store
// without locking; handle calls it with the store lock held.
std::optional<User> App::authenticate(const httplib::Request& req, std::string& failure) {
    const std::string header = req.get_header_value("Authorization");
    // "bearer " is 7 characters, so anything shorter than 8 has no token. The scheme is compared
    // without regard to case.
    if (header.size() < 8 || lower(header.substr(0, 7)) != "bearer ") {
        failure = "No autenticado.";
        return std::nullopt;
    }
    const std::string token = trim(header.substr(7));
    if (token.empty()) {
        failure = "No autenticado.";
        return std::nullopt;
    }
    Db& db = m_store.db();
    // Only the token's SHA-256 hash is looked up, as the table holds no plain tokens. The LEFT
    // JOIN keeps a user whose role has no row in roles, so a missing role does not end the
    // session.
    Stmt s =
        db.query("SELECT u.id, u.username, u.role_name, u.location_ids, u.is_active, r.permissions "
                 "FROM tokens t JOIN users u ON u.id = t.user_id LEFT JOIN roles r ON r.name = u.role_name "
                 "WHERE t.token_hash = ?",
                 sha256Hex(token));
    // An unknown token and a deactivated user get the same answer, so switching a user off takes
    // effect on the next request, without deleting tokens.
    if (!s.step() || s.i64(4) != 1) {
        failure = "La sesión no es válida o expiró. Inicia sesión de nuevo.";
        return std::nullopt;
    }
    // The tenant header is optional; it is compared only when sent.
    if (req.has_header("X-Tenant") && req.get_header_value("X-Tenant") != m_tenant) {
        failure = "La sesión no pertenece a ese negocio (tenant).";
        return std::nullopt;
    }
    User u;
    u.id = s.i64(0);
    u.username = s.str(1);
    u.role = s.str(2);
    json::error_code ec;
    // A permission list that is not a JSON array leaves the user with no permissions but still
    // logged in.
    json::value perms = json::parse(s.str(5), ec);
    if (!ec && perms.is_array())
        for (auto& p : perms.as_array())
            if (p.is_string())
                u.permissions.emplace_back(p.as_string());
    const std::string locs = s.str(3);
    // Location ids are stored as comma-separated text: "1,3" gives 1 and 3, and empty pieces are
    // skipped. A piece that does not start with a number makes stoll throw, which handle turns
    // into a 500.
    for (size_t i = 0; i < locs.size();) {
        size_t j = locs.find(',', i);
        if (j == std::string::npos)
            j = locs.size();
        if (j > i)
            u.locations.push_back(std::stoll(locs.substr(i, j - i)));
        i = j + 1;
    }
    return u;
}

int connectionFd(const httplib::Request& req) {
    // httplib does not hand the socket to handlers; find it by the connection's two ports.
    int fd = -1;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            const int candidate = std::atoi(e->d_name);
            // Skips standard input, output and error, and also the "." and ".." entries, which
            // atoi reads as 0.
            if (candidate > 2 && isConnection(candidate, req.local_port, req.remote_port)) {
                fd = candidate;
                break;
            }
        }
        closedir(d);
    } else {
        // Without /proc the descriptors are simply tried one by one, up to the first match.
        for (int candidate = 3; candidate < 65536 && fd < 0; ++candidate)
            if (isConnection(candidate, req.local_port, req.remote_port))
                fd = candidate;
    }
    return fd;
}

void dropConnection(const httplib::Request& req) {
    // Shuts the connection down without closing the descriptor, which still belongs to httplib.
    // Closing it here would free the number for another thread's socket, and the library would
    // later close that one by mistake.
    if (const int fd = connectionFd(req); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// Sends the first half of the answer and holds back the second. The full length is announced from
// the start, so a client that gets only half can tell that the answer is incomplete.
void App::stallBody(const httplib::Request& req, httplib::Response& res, std::string content,
                    const std::string& contentType, int stallMs) {
    const int fd = connectionFd(req);
    // Shared ownership, because the provider runs after this function has returned and is stored
    // as a std::function, which must be copyable.
    auto body = std::make_shared<std::string>(std::move(content));
    const size_t head = body->size() / 2;
    res.set_content_provider(
        body->size(), contentType, [body, head, fd, stallMs](size_t offset, size_t, httplib::DataSink& sink) {
            // httplib calls the provider until the announced length has been sent. For 1001 bytes
            // the first call, at offset 0, writes 500; the next starts at offset 500 and goes into
            // the wait.
            if (offset < head)
                return sink.write(body->data(), head);
            // Hold the rest back until the time is up or the client hangs up; bounded so a
            // forgotten stall never keeps a worker for good.
            const auto start = std::chrono::steady_clock::now();
            const auto limit = std::chrono::milliseconds(stallMs < 0 ? 600000 : stallMs);
            while (std::chrono::steady_clock::now() - start < limit) {
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                // Waits up to 20 ms for a sign that the client has closed its side, so the loop
                // notices a hang-up quickly without spinning. Without a descriptor there is
                // nothing to watch and only the time limit ends it.
                pollfd p{fd, POLLRDHUP, 0};
                if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                    return false; // the client gave up: close without the rest
            }
            // A negative stallMs means the rest is never sent, even when the client has waited out
            // the limit.
            if (stallMs < 0)
                return false;
            return sink.write(body->data() + offset, body->size() - offset);
        });
}

// Decides which fault a request gets. True means it has been dealt with, by an answer or a cut
// connection, and handle must stop. Faults that need the handler to run first are handed back
// through late. A cut outranks everything else, and a status set by a matching rule replaces one
// chosen at random.
bool App::applyFaults(const httplib::Request& req, httplib::Response& res, const std::string& path,
                      int64_t seq, LateFaults& late) {
    int delay = 0;
    int status = -1; // -1: none, 0: drop
    std::string body;
    {
        // Held only while the decision is made. The sleep comes after it is released, so one
        // delayed request does not hold up the others.
        std::lock_guard lock(m_faultLock);
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(m_shadows, [&](const DropShadow& s) { return s.remaining <= 0 || s.until < now; });
        // A resend of a request that was just cut is cut as well, up to the number of retries set,
        // so an automatic retry by the client's HTTP library does not hide the fault.
        for (auto& s : m_shadows) {
            if (s.method == req.method && s.target == req.target && s.body == req.body) {
                --s.remaining;
                status = 0;
                break;
            }
        }
        if (m_down)
            status = 0;
        delay = m_latencyMs;
        if (status != 0 && m_random.on &&
            (m_random.pattern.empty() || std::regex_search(path, m_random.re))) {
            // One roll per request; the faults share the unit interval in this order.
            const double r = m_random.rng->unit();
            double edge = 0;
            // Moves the edge up by p and tests whether the roll lies below it. With pDrop 0.1 and
            // p500 0.2, a roll of 0.25 fails at 0.1 and passes at 0.3, giving the 500. A
            // probability of 0 leaves the edge in place and is never chosen.
            auto within = [&](double p) {
                return r < (edge += p);
            };
            if (within(m_random.pDrop))
                status = 0;
            else if (within(m_random.p500)) {
                status = 500;
                body = R"({"message":"Error interno simulado."})";
            } else if (within(m_random.p429)) {
                status = 429;
                body = R"({"message":"Demasiadas solicitudes."})";
            } else if (within(m_random.pMaintenance)) {
                // Answers with a success status and the maintenance page where the client expects
                // data.
                status = 200;
                body = kMaintenancePage;
            } else if (within(m_random.pStall))
                late.stallMs = m_random.stallMs;
            else if (within(m_random.pDropAfterCommit))
                late.dropIfCommitted = true;
            else if (within(m_random.pDelay))
                delay += m_random.delayMs;
        }
        // Skipped when the connection is to be cut anyway, so that rules do not use up their
        // remaining count on it.
        if (status != 0) {
            for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
                if (!it->method.empty() && it->method != req.method)
                    continue;
                if (!std::regex_search(path, it->re))
                    continue;
                // Delays add up: a general latency of 100 ms and a rule of 250 ms make 350. A rule
                // whose status is -1 does nothing beyond this.
                delay += it->delayMs;
                if (it->stall)
                    late.stallMs = it->stallMs;
                else if (it->status >= 0) {
                    status = it->status;
                    body = it->body;
                    if (status == 0)
                        shadow(req, it->retries);
                }
                // Counts down positive values only, so -1 stays for good. Erasing invalidates the
                // iterator, which is why the body was copied before and the loop ends right after.
                if (it->remaining > 0 && --it->remaining == 0)
                    m_rules.erase(it);
                break;
            }
        }
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (status == 0) {
        logStatus(seq, 0, true); // before the client can notice and ask
        dropConnection(req);
        return true;
    }
    if (status > 0) {
        res.status = status;
        if (body.empty())
            body = json::serialize(
                json::object{{"message", "Error simulado (HTTP " + std::to_string(status) + ")."}});
        // The content type follows from the body itself: whatever does not parse as JSON is sent
        // as HTML.
        json::error_code ec;
        (void)json::parse(body, ec);
        res.set_content(body, ec ? "text/html; charset=utf-8" : "application/json");
        logStatus(seq, status, false);
        return true;
    }
    return false;
}

// Adds the request to the log and returns the number by which logStatus finds the entry later.
// Status stays null until then, so a request still in progress can be seen as such.
int64_t App::logRequest(const httplib::Request& req) {
    json::object headers;
    for (const auto& [name, value] : req.headers) {
        // httplib adds these four itself; they were not sent by the client.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        std::string v = value;
        if (lower(name) == "authorization") {
            // Tokens never leave the server in the clear: the log shows the scheme and the last
            // characters, enough for a test to tell two sessions apart.
            const size_t space = v.find(' ');
            const std::string scheme = space == std::string::npos ? "" : v.substr(0, space);
            // "Bearer abcdefghij" is logged as "Bearer …efghij". A secret of six characters or
            // fewer is left out altogether, since its last six would be all of it.
            const std::string secret = space == std::string::npos ? v : v.substr(space + 1);
            v = (scheme.empty() ? "" : scheme + " ") + "…" +
                (secret.size() > 6 ? secret.substr(secret.size() - 6) : "");
        }
        headers[name] = v;
    }
    const size_t q = req.target.find('?');
    // Built before the lock is taken, with 0 as a placeholder for the number. The real one is
    // assigned under the lock, in the same step as the push, so the log stays in numerical order.
    json::object entry{{"seq", 0},
                       {"time", nowTimestamp()},
                       {"method", req.method},
                       {"path", req.path},
                       {"query", q == std::string::npos ? "" : req.target.substr(q + 1)},
                       {"headers", headers},
                       {"body", redactBody(req.body)},
                       {"status", nullptr},
                       {"dropped", false}};
    std::lock_guard lock(m_logLock);
    const int64_t seq = ++m_logSeq;
    entry["seq"] = seq;
    m_log.push_back(std::move(entry));
    // Keeps the newest 2000 entries; older ones fall off the front.
    while (m_log.size() > 2000)
        m_log.pop_front();
    return seq;
}

// Remembers a cut request for one second so that applyFaults also cuts its resends. Both callers
// hold m_faultLock, which this function relies on. With 0 retries nothing is remembered and the
// first resend gets through.
void App::shadow(const httplib::Request& req, int retries) {
    if (retries > 0)
        m_shadows.push_back({req.method, req.target, req.body,
                             std::chrono::steady_clock::now() + std::chrono::seconds(1), retries});
}

void App::logStatus(int64_t seq, int status, bool dropped) {
    std::lock_guard lock(m_logLock);
    // Searches from the end because the entry is usually among the latest. If it has been trimmed
    // or cleared in the meantime, nothing is changed.
    for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
        if ((*it)["seq"].as_int64() == seq) {
            (*it)["status"] = dropped ? json::value(nullptr) : json::value(status);
            (*it)["dropped"] = dropped;
            return;
        }
    }
}

void App::handle(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    // Matches "/__sim" itself or a path below it, but not a longer name such as "/__simulate".
    if (path == "/__sim" || path.rfind("/__sim/", 0) == 0) {
        handleAdmin(req, res, path);
        return;
    }
    // Logged before any fault is applied, so requests that get cut are on record too.
    const int64_t seq = logRequest(req);
    if (m_options.verbose)
        std::fprintf(stderr, "erp-sim: %s %s\n", req.method.c_str(), req.target.c_str());
    LateFaults late;
    if (applyFaults(req, res, path, seq, late))
        return;

    // Route.
    const auto segments = splitPath(std::string_view(path).substr(path.empty() ? 0 : 1));
    const Route* route = nullptr;
    // Set when some route fits the path, whatever its method; it separates a 405 from a 404 once
    // the search is over.
    bool pathKnown = false;
    std::vector<std::string> params;
    for (const auto& r : m_routes) {
        if (r.segments.size() != segments.size())
            continue;
        std::vector<std::string> captured;
        bool match = true;
        for (size_t i = 0; i < segments.size() && match; ++i) {
            // A pattern segment starting with a brace matches any text and captures it; other
            // segments must be equal. Captures are stored by position, not by name, which is how
            // Ctx::id reads them.
            if (r.segments[i].size() > 1 && r.segments[i].front() == '{')
                captured.push_back(segments[i]);
            else
                match = r.segments[i] == segments[i];
        }
        if (!match)
            continue;
        pathKnown = true;
        // HEAD is served by the GET route. When only the method differs, the search goes on, as
        // another route may share the path.
        if (r.method == req.method || (req.method == "HEAD" && r.method == "GET")) {
            route = &r;
            params = std::move(captured);
            break;
        }
    }
    auto finish = [&](int status, const json::value& body) {
        writeJson(res, status, body);
        logStatus(seq, status, false);
    };
    if (!route) {
        if (pathKnown)
            finish(405, json::object{{"message", "Método " + req.method + " no permitido en esta ruta."}});
        else
            finish(404, json::object{{"message", "Ruta no encontrada: " + path}});
        return;
    }
    // Checked before parsing, so an oversized body costs no JSON work. The shift turns bytes into
    // megabytes for the message: 2097152 >> 20 is 2.
    if (req.body.size() > route->maxBody) {
        finish(413, json::object{{"message", "La solicitud es demasiado grande (máximo " +
                                                 std::to_string(route->maxBody >> 20) + " MB)."}});
        return;
    }

    // The base URL given to handlers follows the Host header, so it is the address the client
    // itself used; the configured host and the local port stand in when the header is missing.
    std::string scheme = tls() ? "https://" : "http://";
    std::string host = req.get_header_value("Host");
    if (host.empty())
        host = m_options.host + ":" + std::to_string(req.local_port);
    Ctx ctx{req, *this, m_store.db(), std::move(params), std::nullopt, scheme + host, nullptr, {}};

    if (!req.body.empty()) {
        json::error_code ec;
        ctx.body = json::parse(req.body, ec);
        if (ec) {
            finish(400, json::object{{"message", "El cuerpo de la solicitud no es JSON válido."}});
            return;
        }
    }

    Reply reply;
    bool committed = false;
    try {
        // Held across authentication, the handler and the commit, so requests reach the database
        // one at a time. It is released at the end of the try block, before the fault lock is
        // taken and before compression or a stall.
        std::lock_guard lock(m_store.lock());
        if (route->auth) {
            std::string failure;
            ctx.user = authenticate(req, failure);
            if (!ctx.user)
                throw messageError(401, failure);
            if (!route->permission.empty() && !ctx.user->can(route->permission))
                throw messageError(403, "Tu usuario no tiene permiso para esta acción (" + route->permission +
                                            ").");
        }
        // Declared after the lock, so it is destroyed first and the transaction ends while the
        // store is still locked. A handler that throws never reaches the commit below.
        TxGuard tx(ctx.db, req.method != "GET" && req.method != "HEAD");
        reply = route->handler(ctx);
        tx.commit();
        // The handler names the kind of record it wrote in ctx.committed. It is looked at only
        // after the commit, so a failed request does not set off the drop faults.
        committed = !ctx.committed.empty();
    } catch (const HttpError& e) {
        reply = Reply{e.status, e.body};
    } catch (const Refusal& e) {
        // A refusal by the business rules is not an HTTP error: it goes out with status 200 as an
        // array holding one failed result, so clients have to look at success.
        reply = Reply{200, json::array{json::object{{"success", false},
                                                    {"error", json::object{{"message", e.what()}}}}}};
    } catch (const std::exception& e) {
        // The details go to stderr only; the client gets a general message.
        std::fprintf(stderr, "erp-sim: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
        reply = Reply{500, json::object{{"message", "Error interno del servidor."}}};
    }

    if (committed) {
        bool drop = false;
        {
            std::lock_guard lock(m_faultLock);
            // The counter goes down only for the kinds asked for. It is tried before the random
            // fault, so a request never triggers both.
            if (m_dropAfterCommit > 0 && m_dropKinds.count(ctx.committed)) {
                --m_dropAfterCommit;
                drop = true;
                shadow(req, m_dropRetries);
            } else if (late.dropIfCommitted) {
                drop = true;
                shadow(req, 1);
            }
        }
        if (drop) {
            // Logged before the cut, so a client that notices and asks at once finds the entry up
            // to date. Because it counts as dropped, the log shows a null status rather than the
            // reply's.
            logStatus(seq, reply.status, true);
            dropConnection(req);
            // The data stays stored although the client got no answer; only a repeat of the
            // request can tell it so, which is the case this fault exists to exercise.
            return;
        }
    }
    res.status = reply.status;
    std::string content = reply.contentType == "application/json" ? dump(reply.body) : std::move(reply.raw);
    std::string contentType =
        reply.contentType == "application/json" ? "application/json; charset=utf-8" : reply.contentType;
    std::string encoding;
    // Images are skipped, as their formats are normally compressed already.
    if (contentType.rfind("image/", 0) != 0 &&
        compressInto(content, req.get_header_value("Accept-Encoding"), encoding)) {
        res.set_header("Content-Encoding", encoding);
        res.set_header("Vary", "Accept-Encoding");
    }
    // Recorded before the answer leaves, so a test that has read its reply can query the log
    // straight away and see the status.
    logStatus(seq, reply.status, false);
    if (late.stallMs) {
        // Stalls the content as it will travel, after compression, so the cut at half its length
        // applies to the encoded bytes.
        stallBody(req, res, std::move(content), contentType, *late.stallMs);
        return;
    }
    // A content type other than httplib's exact "application/json" keeps it from compressing again.
    res.set_content(std::move(content), contentType);
}

} // namespace sim
