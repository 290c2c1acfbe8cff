#include "lib/register_close.h"

#include "lib/api.h"
#include "lib/connectivity.h"
#include "lib/erp/sales.h"
#include "lib/errors.h"
#include "lib/logger.h"
#include "lib/replay_scope.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"
#include "lib/sync.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <chrono>

namespace vdr {

namespace {

const QString kCloseScope = QStringLiteral("pos");

QCoro::Task<std::optional<std::string>> tenantNow() {
    const ApiSession session = co_await Runtime::current().get<ApiClient>().currentSession();
    if (!session.tenant || session.tenant->isEmpty())
        co_return std::nullopt;
    co_return session.tenant->toStdString();
}

QCoro::Task<> queueClose(qint64 registerId, json::object body, json::object summary) {
    json::object meta;
    meta["registerId"] = registerId;
    meta["summary"] = std::move(summary);
    const std::optional<std::string> tenant = co_await tenantNow();
    co_await outbox().enqueue(kOutboxKindRegisterClose, std::move(body), std::move(meta), tenant, registerId);
    logger().info(kCloseScope, QStringLiteral("Cierre de la caja #%1 en cola").arg(registerId));
}

// A server that cannot take the close now (as the sync engine reads it) keeps it for later.
bool notNow(const ApiError& e) {
    return e.status() >= 500 || e.status() == 429;
}

} // namespace

QString registerCloseQueuedText() {
    return QStringLiteral("Cierre guardado · se enviará al reconectar.");
}

RegisterCloseWaiting::RegisterCloseWaiting()
    : std::runtime_error("El cierre de la caja anterior aún no llega al servidor. Vuelve a intentarlo al "
                         "reconectar.") {
}

QCoro::Task<RegisterCloseOutcome> closeRegisterOrQueue(qint64 registerId, Money counted,
                                                       json::object summary) {
    json::object body;
    body["closing_amount"] = counted.toWire();
    // Tried even while the badge says offline: the server may be back before the probe says so,
    // and a close that can be sent now should not wait for the next pass.
    try {
        const json::value answer = co_await closeCashRegister(registerId, counted.toMajor());
        if (isErpWriteAnswer(answer))
            co_return RegisterCloseOutcome::Sent;
        // A page that is not the ERP's (a proxy's maintenance page) closed nothing: the close
        // waits, and a replay that finds the register closed counts as sent.
        logger().warn(kCloseScope,
                      QStringLiteral("Respuesta no reconocida al cerrar la caja #%1; el cierre queda en cola")
                          .arg(registerId));
    } catch (const OfflineError&) {
        // The server is away: the close waits for it.
    } catch (const ApiError& e) {
        if (!notNow(e)) {
            logger().warn(kCloseScope, QStringLiteral("El servidor no cerró la caja #%1: %2")
                                           .arg(registerId)
                                           .arg(QString::fromStdString(e.message())));
            co_return RegisterCloseOutcome::Refused;
        }
    }
    co_await queueClose(registerId, std::move(body), std::move(summary));
    co_return RegisterCloseOutcome::Queued;
}

QCoro::Task<std::vector<OutboxItem>> waitingRegisterCloses() {
    const ApiSession session = co_await Runtime::current().get<ApiClient>().currentSession();
    std::vector<OutboxItem> items = co_await outbox().all();
    std::erase_if(items, [&session](const OutboxItem& item) {
        return item.kind != kOutboxKindRegisterClose || item.status == "failed" ||
               !replayableUnder(item, session);
    });
    co_return items;
}

QCoro::Task<> sendWaitingCloses() {
    if ((co_await waitingRegisterCloses()).empty())
        co_return;
    QPointer<SyncStore> sync(&useSync());
    // A pass already running may have read the queue before the close was in it: let it end.
    while (sync && sync->syncing())
        co_await qCoro(sync.data(), &SyncStore::changed, std::chrono::milliseconds(replayDeadlineMs()));
    if (sync)
        co_await sync->sync();
    if (!(co_await waitingRegisterCloses()).empty())
        throw RegisterCloseWaiting();
}

} // namespace vdr
