#include "lib/query/query_persist.h"

#include "host/services.h"
#include "lib/clock.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/runtime.h"

#include <QPointer>
#include <QTimer>

namespace vdr {

namespace {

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
    if (qsizetype(text.size()) >= kQueryCacheMaxChars * 4) // far beyond what we ever write
        return 0;
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_array())
        return 0;
    int restored = 0;
    for (json::value& item : parsed->get_array()) {
        json::object* entry = item.if_object();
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
        if (!plausible || !(now - time <= double(kQueryCacheMaxAgeMs)) ||
            isVolatileQueryScope(key->get_array()))
            continue;
        // Live data of this run wins over the copy of the last one.
        if (const QueryState* existing = client.state(key->get_array()); existing && existing->data)
            continue;
        client.setQueryData(key->get_array(), std::move(*data), qint64(time));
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

std::optional<QString> serializeQueryCache(const QueryClient& client) {
    json::array entries;
    const qint64 now = clock::nowMs();
    client.forEach([&](const QueryKey& key, const QueryState& state) {
        if (isVolatileQueryScope(key) || state.status != QueryStatus::Success || !state.data)
            return;
        json::object entry;
        entry["key"] = key;
        entry["data"] = *state.data;
        entry["at"] = state.dataTime > 0 ? state.dataTime : now;
        entries.push_back(std::move(entry));
    });
    QString text = toQString(toJsonText(entries));
    if (text.size() >= kQueryCacheMaxChars)
        return std::nullopt;
    return text;
}

void saveQueryCache(QueryClient& client) {
    host::LocalStorage* items = storage();
    if (!items)
        return;
    try {
        if (auto text = serializeQueryCache(client))
            items->setItem(QString::fromLatin1(kQueryCacheStorageKey), *text);
        // A copy at the limit is not written; the previous one stays.
    } catch (...) {
        // Storage trouble: the next change tries again.
    }
}

void persistQueryCache(QueryClient& client) {
    if (client.property("vdrPersisting").toBool())
        return;
    client.setProperty("vdrPersisting", true);
    auto* timer = new QTimer(&client);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, &client, [c = &client] { saveQueryCache(*c); });
    QObject::connect(&client, &QueryClient::changed, timer,
                     [timer] { timer->start(timings().queryPersistDelayMs); });
}

} // namespace vdr
