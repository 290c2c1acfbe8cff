/*
 * Holds the current path and a stack of earlier ones, announcing each change by signal; a
 * non-empty hold reason blocks both directions.
 */
#include "core/router.h"

#include "lib/runtime.h"

namespace vdr {

Router::Router(Runtime&) {
}

void Router::navigate(const QString& path, bool replace) {
    QString normalized = path.isEmpty() ? QStringLiteral("/") : path;
    if (!normalized.startsWith(QLatin1Char('/')))
        normalized.prepend(QLatin1Char('/'));
    // A request made during a hold is dropped, not queued for release().
    if (normalized == m_path || !m_held.isEmpty())
        return;
    if (!replace)
        m_history.append(m_path);
    m_path = normalized;
    Q_EMIT pathChanged(m_path);
}

void Router::back() {
    if (m_history.isEmpty() || !m_held.isEmpty())
        return;
    // The path being left is not kept, so there is no way forward again.
    m_path = m_history.takeLast();
    Q_EMIT pathChanged(m_path);
}

void Router::hold(const QString& reason) {
    if (reason == m_held)
        return;
    m_held = reason;
    Q_EMIT holdChanged(m_held);
}

void Router::release() {
    hold(QString());
}

Router& router() {
    return Runtime::current().get<Router>();
}

} // namespace vdr
