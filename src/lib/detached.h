#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>

namespace vdr {

// Writes a failure nobody else will see to the event log: scope, what was being done, and the
// failure's own text.
void logFailure(const QString& scope, const QString& what, std::exception_ptr error);

// Starts `task` with nobody awaiting it. A failure is logged under `scope`; nothing is swallowed.
void runDetached(QCoro::Task<> task, QString scope, QString what);

namespace detail {
template <typename T> QCoro::Task<> withoutValue(QCoro::Task<T> task) {
    co_await task;
}
} // namespace detail

template <typename T> void runDetached(QCoro::Task<T> task, QString scope, QString what) {
    runDetached(detail::withoutValue(std::move(task)), std::move(scope), std::move(what));
}

} // namespace vdr
