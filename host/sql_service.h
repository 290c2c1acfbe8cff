#pragma once

#include "host/serial_executor.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/array.hpp>
#include <map>
#include <memory>

struct sqlite3;

namespace host {

struct SqlExecResult {
    qint64 rowsAffected = 0;
    qint64 lastInsertId = 0;
};

// One SQLite connection. Every statement runs on the service's own worker thread, one at a time.
// Parameters $1, $2, ... are bound from JSON values, never spliced into the text. Failures throw
// std::runtime_error with SQLite's message.
class SqlDatabase {
public:
    SqlDatabase(sqlite3* db, QString path, std::shared_ptr<SerialExecutor> worker);
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    const QString& path() const { return m_path; }

    QCoro::Task<SqlExecResult> execute(std::string sql, boost::json::array params = {});
    // Rows as objects keyed by column name.
    QCoro::Task<boost::json::array> select(std::string sql, boost::json::array params = {});
    QCoro::Task<> close();

private:
    sqlite3* m_db;
    QString m_path;
    // Shared so that a connection still held after its service is gone keeps a thread to run on.
    std::shared_ptr<SerialExecutor> m_worker;
};

// Opens databases by connection string ("sqlite:" + file name). A relative name resolves into
// the service's folder; the folder and file are created when missing. Connections are WAL with
// synchronous=FULL, so a committed statement survives a power cut. Two loads of the same file
// share one connection.
class SqlService {
public:
    explicit SqlService(QString folder);
    ~SqlService();

    QCoro::Task<std::shared_ptr<SqlDatabase>> load(QString connection);

private:
    // What an opening in flight touches when it resumes: kept alive by the opening itself, since
    // its answer can arrive after the service was destroyed (the continuation is queued on the
    // event loop).
    struct State {
        std::shared_ptr<SerialExecutor> worker = std::make_shared<SerialExecutor>();
        std::map<QString, std::weak_ptr<SqlDatabase>> open;
    };
    QString m_folder;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace host
