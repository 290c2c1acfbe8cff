/*
 * Runs a task nobody awaits: runDetached hands it to settle, which awaits it and passes any
 * exception to logFailure.
 */
#include "lib/detached.h"

#include "lib/error_text.h"
#include "lib/logger.h"

namespace vdr {

namespace {

// The parameters are values so that they live in the coroutine after runDetached has returned.
QCoro::Task<> settle(QCoro::Task<> task, QString scope, QString what) {
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(scope, what, failure);
}

} // namespace

void logFailure(const QString& scope, const QString& what, std::exception_ptr error) {
    logger().error(scope, what + QStringLiteral(": ") + failureMessage(error));
}

void runDetached(QCoro::Task<> task, QString scope, QString what) {
    settle(std::move(task), std::move(scope), std::move(what));
}

} // namespace vdr
