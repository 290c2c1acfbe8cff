/*
 * Keeps the figures of one chosen period and those of the period before it while a new one loads.
 * setPeriod clears the current figures and starts bind, which waits for the session's owner and
 * then gives the observer its key and fetch; each change of the observer comes back through
 * update. While m_binding is set the observer may still hold the old period, so its state is
 * ignored.
 */
#include "features/reports/profit_loss_query.h"

#include "hooks/use_offline_query.h"
#include "hooks/use_query.h"
#include "lib/detached.h"
#include "lib/json_util.h"

namespace vdr {

ProfitLossQuery::ProfitLossQuery(QObject* parent) : QObject(parent), m_query(new QueryObserver(this)) {
    connect(m_query, &QueryObserver::changed, this, &ProfitLossQuery::update);
}

void ProfitLossQuery::setPeriod(ReportPreset preset, const DateRange& range) {
    // Until a query is bound, a repeated call starts another bind, and the serial retires the
    // earlier one.
    if (m_query->isBound() && preset == m_preset && range == m_range)
        return;
    // The figures on show stay, dimmed by the screen, until the new period's arrive.
    if (m_current)
        m_previous = m_current;
    // If this period never loaded, m_previous still holds the last one that did.
    m_current.reset();
    m_preset = preset;
    m_range = range;
    m_binding = true;
    Q_EMIT changed();
    bind(++m_serial);
}

QCoro::Task<> ProfitLossQuery::bind(quint64 serial) {
    QPointer<ProfitLossQuery> self(this);
    SnapshotOwner owner;
    try {
        owner = co_await sessionOwner(false);
    } catch (...) {
        // Unreadable settings: the key still names no other server's data.
        logFailure(QStringLiteral("cache"), QStringLiteral("No se pudo leer el inquilino de la sesión"),
                   std::current_exception());
    }
    if (!self || serial != self->m_serial)
        co_return; // another period was chosen meanwhile
    const QString scope = profitLossScope(self->m_preset);
    // The values are captured by copy, so a fetch under way does not follow later changes of
    // period.
    QueryFn fetch = [scope, owner, inner = profitLossFetcher(self->m_range)] {
        return OfflineQuery::fetchOrSnapshot(scope, owner, inner);
    };
    QueryOptions options;
    options.retry = 0;
    options.revalidateRestored = true;
    // Cleared before setQuery, so that update no longer drops the signals that follow.
    self->m_binding = false;
    self->m_query->setQuery(profitLossKey(self->m_preset, self->m_range, owner), std::move(fetch), options);
    self->update();
}

void ProfitLossQuery::update() {
    if (m_binding)
        return;
    const json::value* answer = m_query->data();
    const json::value* data = answer ? member(*answer, "data") : nullptr;
    m_current = data ? ProfitLossSnapshot::fromJson(*data) : std::nullopt;
    if (m_current) {
        const json::value* flag = member(*answer, "fromCache");
        m_fromCache = (flag && flag->is_bool() && flag->get_bool()) || m_query->isRestored();
        const auto at = numericId(member(*answer, "savedAt"));
        m_savedAt = at ? std::optional<qint64>(qint64(*at)) : std::nullopt;
        m_previous.reset();
    }
    Q_EMIT changed();
}

bool ProfitLossQuery::isLoading() const {
    return !m_current && (m_binding || m_query->isFetching() || m_query->isPending()) && !isError();
}

bool ProfitLossQuery::isError() const {
    return !m_binding && m_query->isError();
}

std::exception_ptr ProfitLossQuery::error() const {
    return m_query->error();
}

const QueryKey& ProfitLossQuery::key() const {
    return m_query->key();
}

void ProfitLossQuery::refetch() {
    // During a bind this would fetch the period being left.
    if (!m_binding)
        m_query->refetch();
}

} // namespace vdr
