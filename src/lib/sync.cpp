#include "lib/sync.h"

#include "host/services.h"
#include "lib/api.h"
#include "lib/clock.h"
#include "lib/erp/sales.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/outbox.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"

#include <QPointer>
#include <QTimer>

namespace vdr {

namespace {

QCoro::Task<> replaySell(Runtime* runtime, json::value payload) {
    const json::value answer =
        co_await runtime->get<ApiClient>().post("connector/api/sell", std::move(payload));
    parseSellResult(answer); // throws the server's message for a refused sale
}

QCoro::Task<> replayPayment(Runtime* runtime, json::value payload, json::object meta) {
    const auto transactionId = numericId(meta.if_contains("transactionId"));
    if (!transactionId || *transactionId <= 0 || *transactionId != std::floor(*transactionId) ||
        *transactionId > 9.0e15)
        throw std::runtime_error("Pago en cola sin transacción válida");
    co_await runtime->get<ApiClient>().post("connector/api/transaction/" +
                                                std::to_string(qint64(*transactionId)) + "/payment",
                                            std::move(payload));
}

std::optional<std::string> nonEmpty(const std::optional<QString>& s) {
    if (!s || s->isEmpty())
        return std::nullopt;
    return s->toStdString();
}

QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("sync"), what % QStringLiteral(": ") % QString::fromUtf8(e.what()));
    }
}

} // namespace

SyncStore::SyncStore(Runtime& runtime) : m_runtime(runtime) {
    Runtime* rt = &runtime;
    m_handlers[kOutboxKindSell] = [rt](json::value payload, json::object) {
        return replaySell(rt, std::move(payload));
    };
    m_handlers[kOutboxKindPayment] = [rt](json::value payload, json::object meta) {
        return replayPayment(rt, std::move(payload), std::move(meta));
    };
}

SyncStore::~SyncStore() = default;

QCoro::Task<> SyncStore::refreshCount() {
    QPointer<SyncStore> self(this);
    const qint64 n = co_await m_runtime.get<Outbox>().count();
    if (!self)
        co_return;
    if (n != m_pending) {
        m_pending = n;
        Q_EMIT changed();
    }
}

QCoro::Task<bool> SyncStore::replayable(const OutboxItem& item) {
    SecureStore& store = m_runtime.get<SecureStore>();
    const auto token = nonEmpty(co_await store.read(settings::token));
    if (!token)
        co_return false;
    const auto tenant = nonEmpty(co_await store.read(settings::tenant));
    const auto itemTenant = item.tenant && !item.tenant->empty() ? item.tenant : std::nullopt;
    co_return tenant == itemTenant;
}

QCoro::Task<> SyncStore::sync() {
    // Checked and set before the first suspension, so a second call during a pass returns here.
    if (m_syncing)
        co_return;
    m_syncing = true;
    m_lastError.reset();
    Q_EMIT changed();

    QPointer<SyncStore> self(this);
    Outbox& box = m_runtime.get<Outbox>();
    std::vector<OutboxItem> items;
    bool listed = true;
    try {
        items = co_await box.all();
    } catch (const std::exception& e) {
        listed = false;
        logger().error(QStringLiteral("sync"),
                       QStringLiteral("No se pudo leer la cola: ") % QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;

    if (listed && !items.empty())
        logger().info(QStringLiteral("sync"), QStringLiteral("Sincronizando %1 en cola").arg(items.size()));

    int heldBack = 0;
    for (const OutboxItem& item : items) {
        bool replay = false;
        try {
            replay = co_await replayable(item);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (!replay) {
            ++heldBack;
            continue;
        }

        std::exception_ptr failure;
        try {
            co_await box.setStatus(item, "syncing");
            auto handler = m_handlers.find(item.kind);
            if (handler == m_handlers.end())
                throw std::runtime_error("Operación en cola de tipo desconocido: \"" + item.kind + "\"");
            // A copy: the table may change while the request is out.
            ReplayHandler send = handler->second;
            co_await send(item.payload, item.meta);
            co_await box.remove(item);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;

        if (!failure) {
            logger().info(
                QStringLiteral("sync"),
                QStringLiteral("Enviado %1 #%2").arg(QString::fromStdString(item.kind)).arg(item.id));
            continue;
        }
        bool offline = false;
        std::string message;
        try {
            std::rethrow_exception(failure);
        } catch (const OfflineError&) {
            offline = true;
        } catch (const ApiError& e) {
            message = e.message();
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        if (message.empty())
            message = "error";

        if (offline) {
            // The connection dropped: this item waits for the next pass, and so do the rest.
            try {
                co_await box.setStatus(item, "pending");
            } catch (...) {
            }
            break;
        }
        try {
            co_await box.setStatus(item, "failed", message);
        } catch (...) {
        }
        if (!self)
            co_return;
        const QString text = QString::fromStdString(message);
        logger().error(
            QStringLiteral("sync"),
            QStringLiteral("Falló %1 #%2: %3").arg(QString::fromStdString(item.kind)).arg(item.id).arg(text),
            json::value(toJson(item)));
        m_lastError = text;
        Q_EMIT changed();
        // Any answer but a lost connection: the pass goes on, so one item the server keeps
        // refusing never holds back the sales and payments behind it. A failed item is sent again
        // on every later pass.
    }
    if (!self)
        co_return;
    // Said once when it changes, not every pass: a repeated line would push real errors out of
    // the short event log support reads.
    if (listed && heldBack != m_lastHeldBack && heldBack > 0)
        logger().debug(QStringLiteral("sync"),
                       QStringLiteral("%1 en cola de otra sesión o sin sesión; se conservan").arg(heldBack));
    if (listed)
        m_lastHeldBack = heldBack;

    qint64 count = m_pending;
    try {
        count = co_await box.count();
    } catch (...) {
    }
    if (!self)
        co_return;
    m_pending = count;
    m_syncing = false;
    Q_EMIT changed();
}

void SyncStore::start() {
    if (m_started)
        return;
    m_started = true;
    guarded(refreshCount(), QStringLiteral("No se pudo contar la cola"));
    startSyncPass(m_runtime);
    host::Events& events = m_runtime.host().events();
    Runtime* rt = &m_runtime;
    connect(&events, &host::Events::online, this, [rt] { startSyncPass(*rt); });
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [rt, &events] {
        if (events.deviceOnline())
            startSyncPass(*rt);
    });
    m_poll->start(timings().syncPollMs);
}

SyncStore& useSync() {
    return Runtime::current().get<SyncStore>();
}

void startSync() {
    useSync().start();
}

void startSyncPass(Runtime& runtime) {
    guarded(runtime.get<SyncStore>().sync(), QStringLiteral("Pasada de sincronización"));
}

void refreshSyncCount() {
    guarded(useSync().refreshCount(), QStringLiteral("No se pudo contar la cola"));
}

} // namespace vdr
