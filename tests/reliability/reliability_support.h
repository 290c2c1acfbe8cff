#pragma once

// A client on folders the test chooses, so that a run can stop (or be killed) and another run —
// in this process or in a child process — carries on with the same offline database and local
// storage, as the program does after a crash.

#include "host/services.h"
#include "lib/erp/sales.h"
#include "lib/json_util.h"
#include "lib/outbox.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"
#include "lib/sync.h"
#include "support/await_task.h"
#include "support/recording_printer.h"

#include <QDir>
#include <QTest>
#include <memory>
#include <string>

namespace vdr::test {

class FolderClient {
public:
    FolderClient(const QString& root, const QString& origin, const std::string& token,
                 const std::string& tenant) {
        const host::HostPaths paths{QDir(root).filePath(QStringLiteral("data")),
                                    QDir(root).filePath(QStringLiteral("local"))};
        const AppConfig config = AppConfig::withOrigins(QStringLiteral("https://erp.example.test"), origin);
        QList<host::Origin> scope;
        for (const QString& o : {config.prodApiBase, config.devApiBase})
            if (auto parsed = host::Origin::parse(o))
                scope.append(*parsed);
        m_services =
            std::make_unique<host::Services>(paths, scope, std::make_unique<host::MemoryCredentialStore>(),
                                             std::make_shared<RecordingPrinter>(), false);
        m_runtime = std::make_unique<Runtime>(*m_services, config);
        awaitTask(secureStore().set(STORE_KEYS.apiBase, toJson(origin)));
        // The credential store outlives the program; the memory one is filled again on every run.
        awaitTask(secureStore().set(STORE_KEYS.token, json::value(json::string(token))));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value(json::string(tenant))));
    }
    ~FolderClient() {
        (void)QTest::qWaitFor([] { return !useSync().syncing(); }, 30000);
        m_runtime.reset();
        m_services.reset();
    }
    host::Services& services() { return *m_services; }

private:
    std::unique_ptr<host::Services> m_services;
    std::unique_ptr<Runtime> m_runtime;
};

// A cash sale of one line at branch 1 to the walk-in customer, with its own key.
inline SellInput cashSale(qint64 productId, qint64 variationId, double price, std::string key) {
    SellInput s;
    s.location_id = 1;
    s.contact_id = 1;
    s.transaction_date = QStringLiteral("2026-03-01 10:00:00");
    s.products = {{productId, variationId, 1, price}};
    s.payments = std::vector<SellPaymentLine>{{price, "cash", std::nullopt}};
    s.idempotency_key = std::move(key);
    return s;
}

// The keys of the sales the server created after `afterId`, in the order it created them.
inline std::vector<std::string> saleKeysInOrder(const json::array& sales) {
    std::vector<std::string> keys;
    for (const json::value& s : sales)
        if (auto k = stringMember(s, "idempotency_key"))
            keys.push_back(*k);
    return keys;
}

} // namespace vdr::test
