#pragma once

#include "lib/detached.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace vdr::ui {

namespace detail {

// Who started a task, for the event log: the owner's object name, else its class.
inline QString ownerName(const QObject* owner) {
    if (!owner)
        return QStringLiteral("?");
    return owner->objectName().isEmpty() ? QString::fromLatin1(owner->metaObject()->className())
                                         : owner->objectName();
}

// A failure with no handler, or whose owner is gone, still reaches the event log.
inline void settleFailure(const QPointer<QObject>& owner, const QString& who,
                          const std::function<void(std::exception_ptr)>& failed, std::exception_ptr error) {
    if (owner && failed)
        failed(error);
    else
        logFailure(QStringLiteral("ui"), who, error);
}

template <typename T>
QCoro::Task<> settleFor(QPointer<QObject> owner, QString who, QCoro::Task<T> task,
                        std::function<void(T)> done, std::function<void(std::exception_ptr)> failed) {
    std::exception_ptr error;
    std::optional<T> value;
    try {
        value.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        settleFailure(owner, who, failed, error);
    else if (owner && done) // a widget that is gone has nothing to show the result on
        done(std::move(*value));
}

inline QCoro::Task<> settleVoidFor(QPointer<QObject> owner, QString who, QCoro::Task<> task,
                                   std::function<void()> done,
                                   std::function<void(std::exception_ptr)> failed) {
    std::exception_ptr error;
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        settleFailure(owner, who, failed, error);
    else if (owner && done)
        done();
}

} // namespace detail

// Runs `task` for a widget: the result reaches `done` (the failure `failed`) only while `owner`
// still exists, so a screen closed in the meantime is never touched. A failure that no handler
// takes goes to the event log.
template <typename T>
void runFor(QObject* owner, QCoro::Task<T> task, std::function<void(T)> done,
            std::function<void(std::exception_ptr)> failed = {}) {
    detail::settleFor<T>(QPointer<QObject>(owner), detail::ownerName(owner), std::move(task), std::move(done),
                         std::move(failed));
}

inline void runFor(QObject* owner, QCoro::Task<> task, std::function<void()> done = {},
                   std::function<void(std::exception_ptr)> failed = {}) {
    detail::settleVoidFor(QPointer<QObject>(owner), detail::ownerName(owner), std::move(task),
                          std::move(done), std::move(failed));
}

} // namespace vdr::ui
