#pragma once

#include "host/serial_executor.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <optional>

namespace host {

// One loaded settings store: a JSON object held in memory and written whole on every save.
class SettingsFile {
public:
    SettingsFile(QString path, boost::json::object data, SerialExecutor& writer);

    const QString& path() const { return m_path; }
    const boost::json::object& data() const { return m_data; }
    const boost::json::value* get(std::string_view key) const { return m_data.if_contains(key); }
    void set(std::string_view key, boost::json::value value) { m_data[key] = std::move(value); }
    bool remove(std::string_view key) { return m_data.erase(key) > 0; }

    // Writes the current object atomically; throws std::runtime_error with the system's text.
    QCoro::Task<> save();

    // When the file on disk could not be parsed it was renamed to this path and the store started
    // empty; the client records that in its event log.
    const std::optional<QString>& setAside() const { return m_setAside; }
    void markSetAside(QString path) { m_setAside = std::move(path); }

private:
    QString m_path;
    boost::json::object m_data;
    SerialExecutor& m_writer;
    std::optional<QString> m_setAside;
};

// Settings store files in one folder (the per-user application-data folder). A relative name
// resolves into the folder; one in-memory store per file name for the whole run.
class SettingsFileStore {
public:
    explicit SettingsFileStore(QString folder);
    ~SettingsFileStore();

    const QString& folder() const { return m_folder; }

    // Throws std::runtime_error when the file exists but cannot be read; a missing file loads
    // as an empty store.
    QCoro::Task<std::shared_ptr<SettingsFile>> load(QString name);

private:
    struct LoadResult {
        std::optional<boost::json::object> data;
        QString error;
        std::optional<QString> setAside;
    };
    static LoadResult readFile(const QString& path);

    QString m_folder;
    SerialExecutor m_io;
    std::map<QString, std::shared_ptr<SettingsFile>> m_loaded;
    std::map<QString, QFuture<LoadResult>> m_loading;
};

} // namespace host
