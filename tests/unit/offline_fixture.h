#pragma once

// Shared set-up of the offline-core tests: a client on fake host services talking to a scripted
// loopback server, with short timings and a session.

#include "lib/clock.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/secure_store.h"
#include "lib/sync.h"
#include "support/scripted_server.h"
#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vdr::test {

// Puts the client's timings back after a test that shortened them.
struct ScopedTimings {
    Timings saved = timings();
    ~ScopedTimings() {
        timings() = saved;
        clock::setForTesting({});
        clock::setMonotonicForTesting({});
    }
};

// Runs a task to its end and answers its value or rethrows its error. (QCoro 0.8's waitFor never
// returns when the task throws.)
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error) {
    try {
        value->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
}
inline QCoro::Task<> capture(QCoro::Task<> task, std::exception_ptr* error) {
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
}
template <typename T> T wait(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor(capture(std::move(task), &value, &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}
inline void wait(QCoro::Task<> task) {
    std::exception_ptr error;
    QCoro::waitFor(capture(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}
// The error a task ends with, or null.
template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
        wait(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

inline ScriptedReply healthUp() {
    return ScriptedReply::json(200, R"({"service":"vdr-erp","ok":true})");
}

inline ScriptedReply noAnswer() {
    ScriptedReply r;
    r.closeWithoutAnswer = true;
    return r;
}

class OfflineTest : public ::testing::Test {
protected:
    void SetUp() override {
        timings().retryBackoffMs = 5;
        timings().healthTimeoutMs = 3000;
        timings().requestTimeoutMs = 5000;
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        logger().clear();
    }

    void TearDown() override {
        settle();
        client.reset();
    }

    // Lets background work of the current client (a sync pass started by a probe) finish, so
    // that nothing is left running on services about to be destroyed.
    void settle() {
        (void)QTest::qWaitFor([] { return !useSync().syncing(); }, 10000);
        QTest::qWait(5);
    }

    // A session: token and tenant (none for a null tenant).
    void signIn(std::optional<std::string> tenant = std::string("demo")) {
        wait(secureStore().set(STORE_KEYS.token, json::value("tok-1")));
        if (tenant)
            wait(secureStore().set(STORE_KEYS.tenant, json::value(json::string(*tenant))));
        else
            wait(secureStore().remove(STORE_KEYS.tenant));
    }

    // The offline database file replaced by a folder: SQLite cannot open it (this works as root,
    // unlike permissions).
    void makeDatabaseUnavailable() { ASSERT_TRUE(QDir().mkpath(databasePath())); }
    void makeDatabaseAvailable() { ASSERT_TRUE(QDir(databasePath()).removeRecursively()); }
    QString databasePath() const {
        return QDir(client->dataDir()).filePath(QStringLiteral("vdr.offline.db"));
    }

    // A restart of the program on the same folders and session.
    void restart() {
        settle();
        auto next = std::make_unique<TestClient>(*client, true);
        client.reset();
        // The earlier client's runtime is gone; make the new one current again.
        client = std::move(next);
    }

    QList<LogEntry> logsOf(const QString& scope) const {
        QList<LogEntry> out;
        for (const LogEntry& e : logger().entries())
            if (e.scope == scope)
                out.append(e);
        return out;
    }

    ScopedTimings keep;
    ScriptedServer server;
    std::unique_ptr<TestClient> client;
};

inline json::value parsed(const QByteArray& body) {
    auto v = parseJson(std::string_view(body.constData(), size_t(body.size())));
    return v ? *v : json::value(nullptr);
}

} // namespace vdr::test
