/*
 * Keeps who is signed in, both in memory and in the settings store, and answers what screens ask
 * about that session. Restoring reads the store; signing in asks the server and writes the store
 * first. Both then fill m_state, name the user to the query cache, emit changed() and start two
 * background refreshes. Signing out clears the local session whatever the server answers. The
 * refreshes outlive the call that started them, so m_generation ties each one to its session. The
 * free functions at the end read the state without changing it.
 */
#include "lib/auth.h"

#include "lib/api.h"
#include "lib/detached.h"
#include "lib/erp/business.h"
#include "lib/erp/contacts.h"
#include "lib/logger.h"
#include "lib/offline_db.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "lib/runtime.h"
#include "lib/schemas.h"
#include "lib/secure_store.h"

#include <boost/json/array.hpp>

namespace vdr {

namespace {

// How the query cache names a signed-in user: the id, else the username, else "?" (a session
// always names someone; the empty name means nobody is signed in).
QString cacheUserOf(const std::optional<AuthUser>& user) {
    // Id 7 with username "ana" gives "7"; without an id it gives "ana"; with neither, or with an
    // empty username, "?".
    if (user) {
        if (const auto id = user->userId())
            return QString::number(*id);
        if (const auto name = user->username(); name && !name->isEmpty())
            return *name;
    }
    return QStringLiteral("?");
}

// The next person at this device must not find the last one's lists, accounts or figures,
// neither in memory nor on disk. The catalog, tax rates and payment methods stay so the sale
// screen keeps working offline; the outbox is never touched. The snapshots go in the background:
// a slow disk must not hold the sign-out.
void forgetUserData(Runtime& runtime) {
    // The user is switched before the save, so what reaches the disk is the cache as it stands
    // after the switch.
    QueryClient& cache = runtime.get<QueryClient>();
    cache.useUser(QString());
    saveQueryCache(cache);
    runDetached(runtime.get<OfflineDb>().forgetUserSnapshots(), QStringLiteral("cache"),
                QStringLiteral("Borrar las copias del usuario"));
}

} // namespace

namespace {

// Takes the vector by value so that the coroutine's own frame holds the tasks until the last one
// has settled.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> tasks) {
    // Every write has already started; wait for all of them, then report the first failure.
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            // Later failures are dropped; the loop goes on so that no write is still running when
            // the caller hears of the first.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<json::object> objectOf(const json::value& v) {
    return v.is_object() ? std::optional<json::object>(v.get_object()) : std::nullopt;
}

// Lenient by design of its checks: anything but an array gives an empty list, and elements that
// are not objects are skipped, so [{…}, 3, {…}] yields two records.
template <typename R> std::vector<R> listOf(const json::value& v) {
    std::vector<R> out;
    if (const json::array* a = v.if_array())
        for (const json::value& e : *a)
            if (e.is_object())
                out.emplace_back(e.get_object());
    return out;
}

// Same leniency for texts: ["a", 5, "b"] yields "a" and "b".
QStringList textsOf(const json::value& v) {
    QStringList out;
    if (const json::array* a = v.if_array())
        for (const json::value& e : *a)
            if (e.is_string())
                out.append(toQString(e.get_string()));
    return out;
}

// The temporary std::string lives until the end of its statement, and the JSON value has copied
// the characters by then, so the view never dangles.
json::array toJsonArray(const QStringList& list) {
    json::array out;
    for (const QString& s : list)
        out.emplace_back(json::string_view(s.toStdString()));
    return out;
}

// Unwraps the settings to plain JSON, the form the fel refresher must return and the store keeps
// under settings::felConfig.
QCoro::Task<json::value> felSettings() {
    const FelConfig fel = co_await getFelConfig();
    co_return json::value(fel.raw());
}

} // namespace

// Installs the real server reads as defaults. setRefreshers replaces both at once, and an empty
// function turns that refresh off.
AuthStore::AuthStore(Runtime& runtime) : m_runtime(runtime) {
    m_refreshers.permissions = [] {
        return getMyPermissions();
    };
    m_refreshers.fel = [] {
        return felSettings();
    };
}

AuthStore::~AuthStore() = default;

AuthStore& useAuth() {
    return Runtime::current().get<AuthStore>();
}

// Collects everything into locals first and touches m_state only after every read has succeeded.
QCoro::Task<> AuthStore::hydrate() {
    SecureStore& store = m_runtime.get<SecureStore>();
    auto token = store.read(settings::token);
    auto tenant = store.stored(settings::tenant);
    auto user = store.read(settings::user);
    auto business = store.read(settings::business);
    auto locations = store.read(settings::locations);
    auto permissions = store.read(settings::permissions);
    auto fel = store.read(settings::felConfig);
    // All seven reads run together; the first failure is reported once all have settled.
    std::exception_ptr failure;
    std::optional<QString> tokenValue;
    // Slots by position: 0 tenant, 1 user, 2 business, 3 locations, 4 permissions, 5 fel. The
    // reads below and the assignments further down must agree on them.
    json::value values[6];
    try {
        tokenValue = co_await token;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        values[0] = co_await tenant;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        values[1] = co_await user;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        values[2] = co_await business;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        values[3] = co_await locations;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        values[4] = co_await permissions;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        values[5] = co_await fel;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // m_state is still untouched here, which is what leaves the status as it was on a store
    // failure.
    if (failure)
        std::rethrow_exception(failure);

    // The token alone decides: without one, or with an empty one, the other values read are
    // ignored.
    if (!tokenValue || tokenValue->isEmpty()) {
        m_state.status = AuthStatus::Guest;
        m_runtime.get<QueryClient>().useUser(QString());
        Q_EMIT changed();
        co_return;
    }
    // Raised before the refreshes start, so they carry the new number and any older refresh
    // becomes stale.
    ++m_generation;
    m_state.status = AuthStatus::Authenticated;
    // A stored value of the wrong JSON type counts as absent here and below, rather than failing
    // the restore.
    m_state.tenant =
        values[0].is_string() ? std::optional<QString>(toQString(values[0].get_string())) : std::nullopt;
    const auto userObject = objectOf(values[1]);
    m_state.user = userObject ? std::optional<AuthUser>(AuthUser(*userObject)) : std::nullopt;
    const auto businessObject = objectOf(values[2]);
    m_state.business =
        businessObject ? std::optional<AuthBusiness>(AuthBusiness(*businessObject)) : std::nullopt;
    m_state.locations = listOf<AuthLocation>(values[3]);
    m_state.permissions = textsOf(values[4]);
    const auto felObject = objectOf(values[5]);
    m_state.fel = felObject ? std::optional<AuthFel>(AuthFel(*felObject)) : std::nullopt;
    // The cache learns the user before changed() goes out, so listeners already read under the
    // right name.
    m_runtime.get<QueryClient>().useUser(cacheUserOf(m_state.user));
    Q_EMIT changed();
    // The stored permissions and fel settings serve until these answers replace them, or for good
    // if they fail.
    startRefreshes();
}

// Order matters: check the answer, write the store, then change memory. A failure in the first two
// steps leaves m_state as it was.
QCoro::Task<> AuthStore::login(QString username, QString password) {
    json::object body;
    body["username"] = username.toStdString();
    body["password"] = password.toStdString();
    // The final true makes the request anonymous, so no headers of an earlier session go with it.
    const json::value answer =
        co_await m_runtime.get<ApiClient>().post("api/pos/auth/login", json::value(body), true);
    const json::value checked = parseOrThrow(loginSchema(), answer, "login");
    // This reference and the pointers below look into `checked`, which must therefore live until
    // the end of the coroutine.
    const json::object& session = checked.get_object();

    const json::value* user = session.if_contains("user");
    const json::value* business = session.if_contains("business");
    const json::value* locations = session.if_contains("locations");
    // An absent tenant becomes null and is still written, unlike user, business and locations,
    // which are written only when the answer has them.
    const json::value tenant = session.contains("tenant") ? session.at("tenant") : json::value(nullptr);

    SecureStore& store = m_runtime.get<SecureStore>();
    std::vector<QCoro::Task<>> writes;
    writes.push_back(store.write(settings::token, settings::token.fromStored(session.at("token"))));
    writes.push_back(store.write(settings::tenant, settings::tenant.fromStored(tenant)));
    if (user)
        writes.push_back(store.write(settings::user, *user));
    if (business)
        writes.push_back(store.write(settings::business, *business));
    if (locations)
        writes.push_back(store.write(settings::locations, *locations));
    // A failed write is rethrown here, before the generation or m_state changes.
    co_await awaitAll(std::move(writes));

    ++m_generation;
    m_state.status = AuthStatus::Authenticated;
    m_state.user =
        user && user->is_object() ? std::optional<AuthUser>(AuthUser(user->get_object())) : std::nullopt;
    m_state.tenant =
        tenant.is_string() ? std::optional<QString>(toQString(tenant.get_string())) : std::nullopt;
    m_state.business = business && business->is_object()
                           ? std::optional<AuthBusiness>(AuthBusiness(business->get_object()))
                           : std::nullopt;
    m_state.locations = locations ? listOf<AuthLocation>(*locations) : std::vector<AuthLocation>{};
    // The answer's permissions are not read here; until the refresh delivers the list,
    // hasPermission grants only admin roles.
    m_state.permissions.clear();
    // Whatever the device cached for another business (or for none) goes before any screen of
    // this session reads the cache.
    m_runtime.get<QueryClient>().useTenant(m_state.tenant.value_or(QString()));
    // And what another user of this business saw: the server answers each user only what their
    // permissions allow.
    m_runtime.get<QueryClient>().useUser(cacheUserOf(m_state.user));
    Q_EMIT changed();
    startRefreshes();
}

QCoro::Task<> AuthStore::logout() {
    // From here on no refresh of the ending session may write anything.
    ++m_generation;
    try {
        // Must precede the removals: this request is not anonymous, so it still needs the stored
        // token.
        co_await m_runtime.get<ApiClient>().post("api/pos/auth/logout");
    } catch (...) {
        // The local sign-out happens whatever the server says.
        logFailure(QStringLiteral("auth"), QStringLiteral("El servidor no confirmó el cierre de sesión"),
                   std::current_exception());
    }
    SecureStore& store = m_runtime.get<SecureStore>();
    // The tenant is not among the removed keys, nor is m_state.tenant reset below, so it outlives
    // the sign-out.
    std::vector<QCoro::Task<>> removals;
    for (const char* key : {settings::token.key, settings::user.key, settings::business.key,
                            settings::locations.key, settings::permissions.key, settings::felConfig.key})
        removals.push_back(store.remove(key));
    std::exception_ptr failure;
    try {
        co_await awaitAll(std::move(removals));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The screen returns to the login either way; a key left behind is worth a trace.
        logFailure(QStringLiteral("auth"), QStringLiteral("No se pudo borrar la sesión guardada"), failure);
    }
    // A sign-in or restore that finished during the waits above has started refreshes under a
    // newer number; this second step makes those stale too.
    ++m_generation;
    m_state.status = AuthStatus::Guest;
    m_state.user.reset();
    m_state.business.reset();
    m_state.locations.clear();
    m_state.permissions.clear();
    m_state.fel.reset();
    forgetUserData(m_runtime);
    Q_EMIT changed();
}

// The returned tasks are dropped on purpose: a QCoro coroutine runs on without its task object.
// Nobody would see an exception, so each refresh catches its own.
void AuthStore::startRefreshes() {
    refreshPermissions(m_generation);
    refreshFel(m_generation);
}

// Takes the generation by value and compares it after each wait. Started under 3, it finds 4 once
// a sign-out has begun and returns without touching m_state.
QCoro::Task<> AuthStore::refreshPermissions(quint64 generation) {
    if (!m_refreshers.permissions)
        co_return;
    try {
        const QStringList permissions = co_await m_refreshers.permissions();
        if (generation != m_generation)
            co_return;
        co_await m_runtime.get<SecureStore>().write(settings::permissions, toJsonArray(permissions));
        // The write is a wait as well, so the session may have ended during it; without this
        // second check the old list would land in the new state.
        if (generation != m_generation)
            co_return;
        m_state.permissions = permissions;
        Q_EMIT changed();
    } catch (...) {
        // A failed refresh keeps the previous list.
        logFailure(QStringLiteral("auth"), QStringLiteral("No se pudieron actualizar los permisos"),
                   std::current_exception());
    }
}

// Follows refreshPermissions, with one more condition: an answer that is not an object is ignored
// and the current settings stay.
QCoro::Task<> AuthStore::refreshFel(quint64 generation) {
    if (!m_refreshers.fel)
        co_return;
    try {
        const json::value fel = co_await m_refreshers.fel();
        if (generation != m_generation || !fel.is_object())
            co_return;
        co_await m_runtime.get<SecureStore>().write(settings::felConfig, fel);
        if (generation != m_generation)
            co_return;
        m_state.fel = AuthFel(fel.get_object());
        Q_EMIT changed();
    } catch (...) {
        // A failed refresh keeps the cached settings.
        logFailure(QStringLiteral("auth"), QStringLiteral("No se pudo actualizar la facturación electrónica"),
                   std::current_exception());
    }
}

// The role is tested first, so "Admin" passes even with an empty list. Other users need an exact
// match, upper and lower case included.
bool hasPermission(const QStringList& permissions, const std::optional<AuthUser>& user,
                   const QString& permission) {
    if (user) {
        if (const auto role = user->role(); role && role->toLower().startsWith(QLatin1String("admin")))
            return true;
    }
    return permissions.contains(permission, Qt::CaseSensitive);
}

bool useCan(const QString& permission) {
    return hasPermission(useAuth().state(), permission);
}

// Trimming serves only the blank test; the chosen text is returned with its spaces. A name of "  "
// with first name "Ana" and no surname gives "Ana".
QString displayName(const std::optional<AuthUser>& user) {
    if (!user)
        return {};
    // A blank member counts as absent: an empty `name` would otherwise leave the header blank.
    auto given = [](const std::optional<QString>& text) {
        return text && !text->trimmed().isEmpty();
    };
    if (const auto name = user->name(); given(name))
        return *name;
    QStringList parts;
    for (const auto& part : {user->firstName(), user->surname()})
        if (given(part))
            parts.append(*part);
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    if (const auto username = user->username(); given(username))
        return *username;
    return QStringLiteral("Usuario");
}

// Copies what it needs, so the result does not follow later changes of the state. An empty
// currency symbol counts as absent, and a missing name gives empty text.
BusinessRef businessOf(const AuthState& state) {
    BusinessRef ref;
    ref.locations = state.locations;
    const auto symbol = state.business ? state.business->currencySymbol() : std::nullopt;
    ref.currencySymbol = symbol && !symbol->isEmpty() ? *symbol : QStringLiteral("Q");
    ref.businessName = state.business ? state.business->name().value_or(QString()) : QString();
    return ref;
}

BusinessRef useBusiness() {
    return businessOf(useAuth().state());
}

} // namespace vdr
