#include "lib/sync.h"

#include "host/services.h"
#include "lib/api.h"
#include "lib/clock.h"
#include "lib/erp/sales.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/outbox.h"
#include "lib/query/query_client.h"
#include "lib/register_close.h"
#include "lib/replay_scope.h"
#include "lib/runtime.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace vdr {

namespace {

constexpr int kReplayMarginMs = 2000;

QCoro::Task<json::value> postPinned(Runtime* runtime, std::string path, json::value body,
                                    ReplayTarget target) {
    RequestOptions options;
    options.method = "POST";
    options.body = std::move(body);
    options.session = std::move(target.session);
    options.signal = std::move(target.signal);
    co_return co_await runtime->get<ApiClient>().fetch(std::move(path), std::move(options));
}

void requireErpAnswer(const json::value& answer) {
    if (!isErpWriteAnswer(answer))
        throw ForeignAnswer("respuesta no reconocida del servidor");
}

QCoro::Task<json::value> replaySell(Runtime* runtime, json::value payload, ReplayTarget target) {
    json::value answer =
        co_await postPinned(runtime, "connector/api/sell", std::move(payload), std::move(target));
    requireErpAnswer(answer);
    parseSellResult(answer); // throws the server's message for a refused sale
    co_return answer;
}

// A server record id in routing data: a whole number above 0.
std::optional<qint64> routingId(const json::object& meta, std::string_view key) {
    const auto id = numericId(meta.if_contains(key));
    if (!id || *id <= 0 || *id != std::floor(*id) || *id > 9.0e15)
        return std::nullopt;
    return qint64(*id);
}

QCoro::Task<json::value> replayPayment(Runtime* runtime, json::value payload, json::object meta,
                                       ReplayTarget target) {
    const auto transactionId = routingId(meta, "transactionId");
    if (!transactionId)
        throw std::runtime_error("Pago en cola sin transacción válida");
    json::value answer = co_await postPinned(
        runtime, "connector/api/transaction/" + std::to_string(*transactionId) + "/payment",
        std::move(payload), std::move(target));
    requireErpAnswer(answer);
    markPaymentChanges(runtime->get<QueryClient>());
    co_return answer;
}

// The counted cash of a register closed while the server was away. A close is not repeatable: a
// second one is refused (422) because the register is already closed, which is what a replay whose
// first answer was lost meets. That counts as sent, so the close neither fails nor goes twice.
QCoro::Task<json::value> replayRegisterClose(Runtime* runtime, json::value payload, json::object meta,
                                             ReplayTarget target) {
    const auto registerId = routingId(meta, "registerId");
    if (!registerId)
        throw std::runtime_error("Cierre de caja en cola sin caja válida");
    json::value answer;
    bool alreadyClosed = false;
    try {
        answer =
            co_await postPinned(runtime, "api/pos/cash-register/" + std::to_string(*registerId) + "/close",
                                std::move(payload), std::move(target));
    } catch (const ApiError& e) {
        if (e.status() != 422)
            throw;
        alreadyClosed = true;
    }
    if (alreadyClosed) {
        logger().info(QStringLiteral("sync"),
                      QStringLiteral("La caja #%1 ya estaba cerrada en el servidor").arg(*registerId));
        co_return json::value(json::object{{"already_closed", true}});
    }
    requireErpAnswer(answer);
    co_return answer;
}

// Only a finished sale counts in a register; a suspended draft is charged, and linked, when someone
// takes it over.
bool countsInRegister(const json::value& payload) {
    const json::value* sells = member(payload, "sells");
    if (!sells || !sells->is_array() || sells->get_array().empty())
        return false;
    const json::value& sale = sells->get_array()[0];
    const json::value* status = member(sale, "status");
    if (status && status->is_string() && status->get_string() != "final")
        return false;
    const auto suspend = numericId(member(sale, "is_suspend"));
    return !suspend || *suspend != 1;
}

bool sameServer(const std::string& a, const QString& b) {
    const auto norm = [](const QString& s) {
        return QUrl(s.trimmed()).adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
    };
    return norm(QString::fromStdString(a)) == norm(b);
}

std::optional<std::string> nonEmpty(const std::optional<QString>& s) {
    if (!s || s->isEmpty())
        return std::nullopt;
    return s->toStdString();
}

QString kindAndId(const OutboxItem& item) {
    return QStringLiteral("%1 #%2").arg(QString::fromStdString(item.kind)).arg(item.id);
}

QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("sync"), what % QStringLiteral(": ") % QString::fromUtf8(e.what()));
    }
}

// --- one send, bounded ----------------------------------------------------------------------

class Finished : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};

struct SendState {
    Finished finished;
    bool done = false;
    json::value answer;
    std::exception_ptr failure;
};

QCoro::Task<> runInto(QCoro::Task<json::value> task, std::shared_ptr<SendState> state) {
    try {
        state->answer = co_await task;
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
    Q_EMIT state->finished.done();
}

// The task's answer, or OfflineError once `ms` have passed: then `abort` cancels the request and
// whatever it still answers is dropped.
QCoro::Task<json::value> within(QCoro::Task<json::value> task, int ms, host::AbortSignalPtr abort) {
    auto state = std::make_shared<SendState>();
    runInto(std::move(task), state); // runs on its own; `state` outlives this wait if need be
    if (!state->done)
        co_await qCoro(&state->finished, &Finished::done, std::chrono::milliseconds(ms));
    if (!state->done) {
        abort->abort();
        throw OfflineError();
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    co_return std::move(state->answer);
}

// What a failed replay says about the item and the pass.
struct Verdict {
    enum Kind { Unreachable, Unwell, Refused } kind = Refused;
    std::string message;
};

Verdict verdictOf(std::exception_ptr failure) {
    Verdict v;
    try {
        std::rethrow_exception(failure);
    } catch (const OfflineError&) {
        v.kind = Verdict::Unreachable;
    } catch (const ForeignAnswer& e) {
        v = {Verdict::Unwell, e.what()};
    } catch (const ApiError& e) {
        // A 5xx or 429 says nothing against the item: the server cannot take it now.
        const bool unwell = e.status() >= 500 || e.status() == 429;
        v = {unwell ? Verdict::Unwell : Verdict::Refused, e.message()};
        if (unwell)
            v.message =
                "HTTP " + std::to_string(e.status()) + (e.message().empty() ? "" : ": " + e.message());
    } catch (const std::exception& e) {
        v.message = e.what();
    } catch (...) {
        // Something that is not an exception carries no message; the item fails with "error".
        v.message.clear();
    }
    if (v.message.empty())
        v.message = "error";
    return v;
}

enum class Belonging { Here, OtherServer, OtherSession };

Belonging belongingOf(const OutboxItem& item, const ApiSession& session) {
    // An item an older version left in the fallback store carries no server: it belongs to the
    // one in use.
    if (item.server && !sameServer(*item.server, session.origin))
        return Belonging::OtherServer;
    const auto itemTenant = item.tenant && !item.tenant->empty() ? item.tenant : std::nullopt;
    if (!nonEmpty(session.token) || itemTenant != nonEmpty(session.tenant))
        return Belonging::OtherSession;
    return Belonging::Here;
}

} // namespace

bool replayableUnder(const OutboxItem& item, const ApiSession& session) {
    return belongingOf(item, session) == Belonging::Here;
}

int replayDeadlineMs() {
    return timings().requestTimeoutMs + kReplayMarginMs;
}

SyncStore::SyncStore(Runtime& runtime) : m_runtime(runtime) {
    Runtime* rt = &runtime;
    m_handlers[kOutboxKindSell] = [rt](json::value payload, json::object, ReplayTarget target) {
        return replaySell(rt, std::move(payload), std::move(target));
    };
    m_handlers[kOutboxKindPayment] = [rt](json::value payload, json::object meta, ReplayTarget target) {
        return replayPayment(rt, std::move(payload), std::move(meta), std::move(target));
    };
    m_handlers[kOutboxKindRegisterClose] = [rt](json::value payload, json::object meta, ReplayTarget target) {
        return replayRegisterClose(rt, std::move(payload), std::move(meta), std::move(target));
    };
}

SyncStore::~SyncStore() = default;

QCoro::Task<> SyncStore::refreshCount() {
    QPointer<SyncStore> self(this);
    const qint64 n = co_await m_runtime.get<Outbox>().count();
    if (!self)
        co_return;
    const bool noticeBefore = m_damageNotice.has_value();
    takeDamageNotice();
    if (n != m_pending || noticeBefore != m_damageNotice.has_value()) {
        m_pending = n;
        Q_EMIT changed();
    }
}

void SyncStore::takeDamageNotice() {
    if (const auto& recovery = m_runtime.get<Outbox>().recoveredNow())
        m_damageNotice = vdr::damageNotice(*recovery);
}

QCoro::Task<> SyncStore::sync() {
    // Checked and set before the first suspension, so a second call during a pass returns here.
    if (m_syncing)
        co_return;
    m_syncing = true;
    m_lastError.reset();
    Q_EMIT changed();

    QPointer<SyncStore> self(this);
    try {
        co_await runPass();
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("sync"),
                       QStringLiteral("Sincronización interrumpida: ") % QString::fromUtf8(e.what()));
    } catch (...) {
        logger().error(QStringLiteral("sync"), QStringLiteral("Sincronización interrumpida"));
    }
    if (!self)
        co_return;
    co_await finishPass();
}

// Read the session and the queue, keep back what belongs elsewhere, send the rest in order until
// one of them ends the pass.
QCoro::Task<> SyncStore::runPass() {
    QPointer<SyncStore> self(this);
    const ApiSession session = co_await m_runtime.get<ApiClient>().currentSession();
    if (!self)
        co_return;
    auto items = co_await readQueue();
    if (!self || !items)
        co_return;
    if (!items->empty())
        logger().info(QStringLiteral("sync"), QStringLiteral("Sincronizando %1 en cola").arg(items->size()));

    const std::vector<OutboxItem> sendable = keepBack(std::move(*items), session);
    for (const OutboxItem& item : sendable) {
        const bool same = co_await sessionStill(session);
        if (!self)
            co_return;
        if (!same) {
            logger().info(QStringLiteral("sync"),
                          QStringLiteral("La sesión cambió; lo demás se envía en la próxima pasada"));
            co_return;
        }
        const Step step = co_await replayItem(item, session);
        if (!self || step == Step::EndPass)
            co_return;
    }
}

QCoro::Task<std::optional<std::vector<OutboxItem>>> SyncStore::readQueue() {
    try {
        std::optional<std::vector<OutboxItem>> items = co_await m_runtime.get<Outbox>().all();
        co_return items;
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("sync"),
                       QStringLiteral("No se pudo leer la cola: ") % QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// The items this session may send now; the others are counted and reported.
std::vector<OutboxItem> SyncStore::keepBack(std::vector<OutboxItem> items, const ApiSession& session) {
    Held held;
    std::erase_if(items, [&](const OutboxItem& item) {
        switch (belongingOf(item, session)) {
        case Belonging::OtherServer:
            ++held.otherServer;
            if (std::find(held.servers.begin(), held.servers.end(), *item.server) == held.servers.end())
                held.servers.push_back(*item.server);
            return true;
        case Belonging::OtherSession:
            ++held.otherSession;
            return true;
        case Belonging::Here:
            break;
        }
        return false;
    });
    reportHeld(std::move(held));
    return items;
}

// Said once when a count changes, not every pass: a repeated line would push real errors out of
// the short event log support reads.
void SyncStore::reportHeld(Held held) {
    if (held.otherServer > 0 && held.otherServer != m_held.otherServer) {
        QStringList servers;
        for (const std::string& s : held.servers)
            servers << QString::fromStdString(s);
        logger().warn(QStringLiteral("sync"),
                      QStringLiteral("%1 en cola para otro servidor (%2); se envían al volver a él")
                          .arg(held.otherServer)
                          .arg(servers.join(QStringLiteral(", "))));
    }
    if (held.otherSession > 0 && held.otherSession != m_held.otherSession)
        logger().debug(
            QStringLiteral("sync"),
            QStringLiteral("%1 en cola de otra sesión o sin sesión; se conservan").arg(held.otherSession));
    const bool changedCount =
        held.otherServer + held.otherSession != m_held.otherServer + m_held.otherSession;
    m_held = std::move(held);
    if (changedCount)
        Q_EMIT changed();
}

QCoro::Task<bool> SyncStore::sessionStill(const ApiSession& session) {
    try {
        const ApiSession now = co_await m_runtime.get<ApiClient>().currentSession();
        co_return now == session;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Marks the item, sends it and removes it; a failure of any of these is settled by its verdict.
QCoro::Task<SyncStore::Step> SyncStore::replayItem(const OutboxItem& item, const ApiSession& session) {
    QPointer<SyncStore> self(this);
    Outbox& box = m_runtime.get<Outbox>();
    std::exception_ptr failure;
    json::value answer;
    try {
        co_await box.setStatus(item, "syncing");
        answer = co_await send(item, session);
        co_await box.remove(item);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Step::EndPass;
    if (failure)
        co_return co_await settleFailure(item, failure);
    logger().info(QStringLiteral("sync"), QStringLiteral("Enviado ") % kindAndId(item));
    co_await linkToRegister(item, answer, session);
    co_return Step::Next;
}

QCoro::Task<json::value> SyncStore::send(const OutboxItem& item, const ApiSession& session) {
    auto handler = m_handlers.find(item.kind);
    if (handler == m_handlers.end())
        throw std::runtime_error("Operación en cola de tipo desconocido: \"" + item.kind + "\"");
    // A copy: the table may change while the request is out.
    ReplayHandler handle = handler->second;
    ReplayTarget target{session, host::makeAbortSignal()};
    host::AbortSignalPtr abort = target.signal;
    QCoro::Task<json::value> sending = handle(item.payload, item.meta, std::move(target));
    co_return co_await within(std::move(sending), replayDeadlineMs(), std::move(abort));
}

// No answer or an unwell server: the item goes back to pending and the pass ends, so nothing
// behind it overtakes it. A refusal: the item is failed and the pass goes on.
QCoro::Task<SyncStore::Step> SyncStore::settleFailure(const OutboxItem& item, std::exception_ptr failure) {
    QPointer<SyncStore> self(this);
    Outbox& box = m_runtime.get<Outbox>();
    const Verdict verdict = verdictOf(failure);
    const QString message = QString::fromStdString(verdict.message);
    if (verdict.kind != Verdict::Refused) {
        if (verdict.kind == Verdict::Unwell)
            logger().warn(QStringLiteral("sync"),
                          QStringLiteral("Servidor no disponible (%1); %2 queda en cola")
                              .arg(message, kindAndId(item)));
        try {
            co_await box.setStatus(item, "pending");
        } catch (const std::exception& e) {
            logger().error(
                QStringLiteral("sync"),
                QStringLiteral("No se pudo marcar %1: %2").arg(kindAndId(item), QString::fromUtf8(e.what())));
        }
        co_return Step::EndPass;
    }
    try {
        co_await box.setStatus(item, "failed", verdict.message);
    } catch (const std::exception& e) {
        logger().error(
            QStringLiteral("sync"),
            QStringLiteral("No se pudo marcar %1: %2").arg(kindAndId(item), QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return Step::EndPass;
    logger().error(QStringLiteral("sync"), QStringLiteral("Falló %1: %2").arg(kindAndId(item), message),
                   json::value(toJson(item)));
    m_lastError = message;
    Q_EMIT changed();
    co_return Step::Next;
}

// A replayed final sale counts in the register it was made at, when that register is still the one
// open on this device. A failure only costs the link, as it does online.
QCoro::Task<> SyncStore::linkToRegister(const OutboxItem& item, const json::value& answer,
                                        const ApiSession& session) {
    if (item.kind != kOutboxKindSell || !item.registerId || !countsInRegister(item.payload))
        co_return;
    const auto saleId = findSellId(answer);
    if (!saleId || *saleId > 9.0e15)
        co_return;
    try {
        if (co_await openRegisterId() != item.registerId)
            co_return;
        auto abort = host::makeAbortSignal();
        QCoro::Task<json::value> linking = attachSaleToRegister(qint64(*saleId), session);
        (void)co_await within(std::move(linking), replayDeadlineMs(), abort);
    } catch (const std::exception& e) {
        logger().warn(QStringLiteral("sync"),
                      QStringLiteral("No se pudo vincular la venta #%1 a la caja #%2: %3")
                          .arg(qint64(*saleId))
                          .arg(*item.registerId)
                          .arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> SyncStore::finishPass() {
    QPointer<SyncStore> self(this);
    qint64 count = m_pending;
    try {
        count = co_await m_runtime.get<Outbox>().count();
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("sync"),
                       QStringLiteral("No se pudo contar la cola: ") % QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    m_pending = count;
    m_syncing = false;
    takeDamageNotice();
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

#include "sync.moc"
