/*
 * Keeps the latest events in memory, prints each one through Qt logging and hands the list to
 * listeners. The level methods all go through `append`, which stores, trims, prints and then
 * notifies, so listeners see a list that already holds the new entry. No lock guards the entries,
 * the listeners or the category map, so calls must not overlap across threads.
 */
#include "lib/logger.h"

#include "lib/clock.h"
#include "lib/json_util.h"

#include <QLoggingCategory>
#include <memory>

namespace vdr {

namespace {

// One logging category per scope, so the console can be filtered with QT_LOGGING_RULES.
const QLoggingCategory& categoryFor(const QString& scope) {
    // QLoggingCategory keeps a pointer to its name, so each name lives as long as its category.
    struct Category {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    static std::map<QString, Category> categories;
    auto it = categories.find(scope);
    if (it == categories.end()) {
        // The name is stored first and the category built from the stored bytes. Map nodes stay in
        // place as others are added, so the pointer remains good; scope "sales" gives "vdr.sales".
        it = categories.emplace(scope, Category{"vdr." + scope.toUtf8(), nullptr}).first;
        it->second.category = std::make_unique<QLoggingCategory>(it->second.name.constData(), QtDebugMsg);
    }
    return *it->second.category;
}

} // namespace

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("debug");
    case LogLevel::Info:
        return QStringLiteral("info");
    case LogLevel::Warn:
        return QStringLiteral("warn");
    case LogLevel::Error:
        return QStringLiteral("error");
    }
    return {};
}

void Logger::debug(const QString& s, const QString& m, std::optional<boost::json::value> d) {
    append(LogLevel::Debug, s, m, std::move(d));
}
void Logger::info(const QString& s, const QString& m, std::optional<boost::json::value> d) {
    append(LogLevel::Info, s, m, std::move(d));
}
void Logger::warn(const QString& s, const QString& m, std::optional<boost::json::value> d) {
    append(LogLevel::Warn, s, m, std::move(d));
}
void Logger::error(const QString& s, const QString& m, std::optional<boost::json::value> d) {
    append(LogLevel::Error, s, m, std::move(d));
}

void Logger::append(LogLevel level, const QString& scope, const QString& message,
                    std::optional<boost::json::value> data) {
    // `clear` does not reset the counter, so an id is not reused within a run.
    LogEntry entry{m_nextId++, clock::nowMs(), level, scope, message, std::move(data)};
    const QString line = QLatin1Char('[') + scope + QStringLiteral("] ") + message;
    // Must be read before `entry` is moved into the list.
    const QString detail = entry.data ? toQString(toJsonText(*entry.data)) : QString();
    m_entries.append(std::move(entry));
    // The 301st entry pushes out the oldest.
    while (m_entries.size() > MAX)
        m_entries.removeFirst();

    const QLoggingCategory& category = categoryFor(scope);
    switch (level) {
    case LogLevel::Debug:
        qCDebug(category).noquote() << line << detail;
        break;
    case LogLevel::Info:
        qCInfo(category).noquote() << line << detail;
        break;
    case LogLevel::Warn:
        qCWarning(category).noquote() << line << detail;
        break;
    case LogLevel::Error:
        qCCritical(category).noquote() << line << detail;
        break;
    }
    notify();
}

std::function<void()> Logger::subscribe(Listener listener) {
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    // Calling it twice is harmless, as listener ids are not reused, but it holds `this` and must
    // not outlive the logger.
    return [this, id] {
        m_listeners.erase(id);
    };
}

void Logger::clear() {
    m_entries.clear();
    notify();
}

void Logger::notify() {
    // A copy of the listeners, so one may unsubscribe while being called.
    const auto listeners = m_listeners;
    // A listener removed during the round is still called in it; one added waits for the next.
    for (const auto& [id, listener] : listeners)
        listener(m_entries);
}

Logger& logger() {
    static Logger instance;
    return instance;
}

} // namespace vdr
