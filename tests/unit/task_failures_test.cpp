/*
 * Checks where an exception ends up when nobody awaits the coroutine that threw it. A detached
 * task logs it under the scope and prefix its caller gave, a task run for an owner object logs it
 * under that object's name, and an owner's failure handler takes it instead of the log. The helper
 * tasks fail from the event loop, so the test polls the shared logger until the entry appears.
 */
#include "components/ui/async.h"
#include "lib/detached.h"
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/logger.h"
#include "support/wait_until.h"

#include <QCoro/QCoroTimer>
#include <QObject>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace vdr;
using namespace std::chrono_literals;

namespace {

// The 1 ms wait makes the throw happen after the starter has returned. The pointer is read after
// that wait, so the text must outlive the task, as string literals do.
QCoro::Task<> failLater(const char* message) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    co_await timer;
    throw std::runtime_error(message);
}

QCoro::Task<int> numberThenFail() {
    co_await failLater("la lectura falló");
    co_return 1;
}

// Searches from the newest entry back and returns a copy, which stays valid when the log changes.
std::optional<LogEntry> lastEntryWith(const QString& text) {
    const auto entries = logger().entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->message.contains(text))
            return *it;
    return std::nullopt;
}

} // namespace

// Tasks nobody awaits must not lose their failures: each lands in the event log with its scope.
TEST(TaskFailures, UnhandledFailuresOfStartedTasksReachTheEventLog) {
    logger().clear();
    runDetached(failLater("disco lleno"), QStringLiteral("cache"), QStringLiteral("Guardar copia"));
    VDR_WAIT_TRUE(lastEntryWith(QStringLiteral("disco lleno")).has_value());
    const LogEntry detached = *lastEntryWith(QStringLiteral("disco lleno"));
    EXPECT_EQ(detached.scope, QStringLiteral("cache"));
    EXPECT_EQ(detached.level, LogLevel::Error);
    EXPECT_EQ(detached.message, QStringLiteral("Guardar copia: disco lleno"));

    // A widget's task without a failure handler, and one whose owner closed before it failed.
    QObject screen;
    screen.setObjectName(QStringLiteral("diagnosticsScreen"));
    ui::runFor(&screen, failLater("sin handler"));
    auto* closed = new QObject;
    closed->setObjectName(QStringLiteral("loginScreen"));
    bool handled = false;
    // No event loop runs between this call and the delete, so the task is sure to fail after its
    // owner is gone. The log line still names that owner.
    ui::runFor<int>(closed, numberThenFail(), {}, [&](std::exception_ptr) { handled = true; });
    delete closed;
    VDR_WAIT_TRUE(lastEntryWith(QStringLiteral("sin handler")).has_value());
    VDR_WAIT_TRUE(lastEntryWith(QStringLiteral("la lectura falló")).has_value());
    EXPECT_EQ(lastEntryWith(QStringLiteral("sin handler"))->message,
              QStringLiteral("diagnosticsScreen: sin handler"));
    EXPECT_EQ(lastEntryWith(QStringLiteral("la lectura falló"))->message,
              QStringLiteral("loginScreen: la lectura falló"));
    EXPECT_FALSE(handled); // a closed screen is never touched

    // A handled failure is the handler's business, not the log's.
    QObject owner;
    QString shown;
    ui::runFor(&owner, failLater("mostrado"), {}, [&](std::exception_ptr e) { shown = failureMessage(e); });
    VDR_WAIT_EQ(shown, QStringLiteral("mostrado"));
    // Means something only after the wait above has seen the handler run.
    EXPECT_FALSE(lastEntryWith(QStringLiteral("mostrado")).has_value());
}
