#pragma once

#include <QList>
#include <QString>
#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <optional>

namespace vdr {

enum class LogLevel { Debug, Info, Warn, Error };
QString logLevelName(LogLevel level); // "debug", "info", "warn", "error"

struct LogEntry {
    qint64 id = 0;
    qint64 ts = 0;
    LogLevel level = LogLevel::Info;
    QString scope;
    QString message;
    std::optional<boost::json::value> data;
};

// The in-memory event log: the last MAX notable events of the run, mirrored to the console
// (Qt logging category "vdr.<scope>") and shown on the Diagnostics screen. Nothing is written to
// disk or sent anywhere.
class Logger {
public:
    static constexpr int MAX = 300;
    using Listener = std::function<void(const QList<LogEntry>&)>;

    void debug(const QString& scope, const QString& message, std::optional<boost::json::value> data = {});
    void info(const QString& scope, const QString& message, std::optional<boost::json::value> data = {});
    void warn(const QString& scope, const QString& message, std::optional<boost::json::value> data = {});
    void error(const QString& scope, const QString& message, std::optional<boost::json::value> data = {});

    QList<LogEntry> entries() const { return m_entries; }
    // Listeners run inside the append, with the whole list; they must not write to the log.
    // Answers a function that removes the listener again.
    std::function<void()> subscribe(Listener listener);
    void clear();

private:
    void append(LogLevel level, const QString& scope, const QString& message,
                std::optional<boost::json::value> data);
    void notify();

    QList<LogEntry> m_entries;
    qint64 m_nextId = 1;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 0;
};

// The client's event log.
Logger& logger();

} // namespace vdr
