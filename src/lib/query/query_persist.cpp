/*
 * Carries successful query results from one run to the next as JSON text in local storage. On
 * saving, a change signal restarts a timer, whose timeout serializes the cache and stores the
 * text; on loading, the stored text is parsed, filtered entry by entry and handed to the client.
 * Both directions leave out the same scopes and entries without a server, and both respect the
 * same size limit.
 */
#include "lib/query/query_persist.h"

#include "host/services.h"
#include "lib/clock.h"
#include "lib/detached.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/runtime.h"

#include <QPointer>
#include <QTimer>

namespace vdr {

namespace {

// Compared whole and case-sensitively with a key's first element only. Restoring tests the list
// too, so a scope added here is also dropped from copies stored earlier.
constexpr std::string_view kVolatileScopes[] = {"tx-payment", "ageing", "sells", "purchases"};

// The key's first element as text ("" when there is none).
std::string scopeOf(const QueryKey& key) {
    if (key.empty())
        return {};
    const json::value& first = key[0];
    if (first.is_string())
        return std::string(first.get_string());
    if (first.is_null())
        return "null";
    return toJsonText(first);
}

host::LocalStorage* storage() {
    if (!Runtime::exists())
        return nullptr;
    return &Runtime::current().host().localStorage();
}

} // namespace

bool isVolatileQueryScope(const QueryKey& key) {
    const std::string scope = scopeOf(key);
    return std::find(std::begin(kVolatileScopes), std::end(kVolatileScopes), scope) !=
           std::end(kVolatileScopes);
}

int restoreQueryCache(QueryClient& client, std::string_view text, qint64 now) {
    // This counts UTF-8 bytes, while the limit counts UTF-16 units. A unit takes at most three
    // bytes, so a copy under 4000000 units stays below 12000000 bytes and passes this bound of
    // 16000000.
    if (qsizetype(text.size()) >= kQueryCacheMaxChars * 4) // far beyond what we ever write
        return 0;
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_array())
        return 0;
    int restored = 0;
    for (json::value& item : parsed->get_array()) {
        json::object* entry = item.if_object();
        // An entry of the wrong shape casts doubt on the whole text, so the loop stops; one that
        // is merely stale or excluded is skipped and later entries still count.
        if (!entry)
            break;
        json::value* key = entry->if_contains("key");
        json::value* data = entry->if_contains("data");
        const json::value* at = entry->if_contains("at");
        if (!key || !key->is_array() || !data || !at || !at->is_number())
            break;
        const double time = at->to_number<double>();
        // A time no clock gives (beyond whole milliseconds in 64 bits) is no copy of ours.
        const bool plausible = time >= 0 && time < 9.0e15;
        // An age of exactly one day still passes: with now at 100000000, a time of 13600000 is
        // kept and 13599999 is skipped.
        if (!plausible || !(now - time <= double(kQueryCacheMaxAgeMs)) ||
            isVolatileQueryScope(key->get_array()))
            continue;
        // An earlier version's entry does not say which server answered it.
        const json::value* from = entry->if_contains("server");
        if (!from || !from->is_string() || from->get_string().empty())
            continue;
        const json::value* tenant = entry->if_contains("tenant");
        const json::value* user = entry->if_contains("user");
        // The data is moved out of the parsed document, so nothing may read it from this entry
        // afterwards.
        client.restoreQueryData(key->get_array(), std::move(*data), qint64(time),
                                toQString(from->get_string()),
                                tenant && tenant->is_string() ? toQString(tenant->get_string()) : QString(),
                                user && user->is_string() ? toQString(user->get_string()) : QString());
        ++restored;
    }
    return restored;
}

int hydrateQueryCache(QueryClient& client) {
    host::LocalStorage* items = storage();
    if (!items)
        return 0;
    try {
        const auto text = items->getItem(QString::fromLatin1(kQueryCacheStorageKey));
        if (!text)
            return 0;
        // We never write a copy this large; it cannot be ours.
        if (text->size() >= kQueryCacheMaxChars)
            return 0;
        return restoreQueryCache(client, text->toStdString(), clock::nowMs());
    } catch (...) {
        return 0;
    }
}

QCoro::Task<> learnQueryServer(QueryClient& client) {
    // The client may be destroyed while the coroutine is suspended, so after the wait it is
    // reached only through this pointer.
    QPointer<QueryClient> alive(&client);
    const QString server = co_await client.currentServer(); // never throws
    if (alive)
        alive->useServer(server);
}

std::optional<QString> serializeQueryCache(const QueryClient& client) {
    json::array entries;
    const qint64 now = clock::nowMs();
    client.forEach([&](const QueryKey& key, const QueryState& state) {
        if (isVolatileQueryScope(key) || state.status != QueryStatus::Success || !state.data ||
            state.server.isEmpty())
            return;
        json::object entry;
        entry["key"] = key;
        entry["data"] = *state.data;
        // The entry keeps its own data time rather than the time of saving, so rewriting the copy
        // does not lengthen its life.
        entry["at"] = state.dataTime > 0 ? state.dataTime : now;
        entry["server"] = toJson(state.server);
        if (!state.tenant.isEmpty())
            entry["tenant"] = toJson(state.tenant);
        if (!state.user.isEmpty())
            entry["user"] = toJson(state.user);
        entries.push_back(std::move(entry));
    });
    QString text = toQString(toJsonText(entries));
    // Same unit and comparison as the check on loading, so a text that gets written is also short
    // enough to be read back.
    if (text.size() >= kQueryCacheMaxChars)
        return std::nullopt;
    return text;
}

void saveQueryCache(QueryClient& client) {
    host::LocalStorage* items = storage();
    if (!items)
        return;
    // Storage trouble is logged once until a save works again; the next change tries again.
    static bool troubleLogged = false;
    try {
        if (auto text = serializeQueryCache(client))
            items->setItem(QString::fromLatin1(kQueryCacheStorageKey), *text);
        // A copy at the limit is not written; the previous one stays.
        troubleLogged = false;
    } catch (...) {
        if (!troubleLogged)
            logFailure(QStringLiteral("cache"), QStringLiteral("No se pudo guardar la caché de consultas"),
                       std::current_exception());
        troubleLogged = true;
    }
}

void persistQueryCache(QueryClient& client) {
    if (client.property("vdrPersisting").toBool())
        return;
    client.setProperty("vdrPersisting", true);
    // Owned by the client and destroyed with it, which keeps the raw client pointer captured below
    // valid whenever the timer fires.
    auto* timer = new QTimer(&client);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, &client, [c = &client] { saveQueryCache(*c); });
    // Starting a running timer restarts its countdown: with a delay of 800 ms, changes at 0 and
    // 500 ms give one save at 1300 ms.
    QObject::connect(&client, &QueryClient::changed, timer,
                     [timer] { timer->start(timings().queryPersistDelayMs); });
}

} // namespace vdr
