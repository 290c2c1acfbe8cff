#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace vdr::ui {

namespace detail {

template <typename T>
QCoro::Task<> settleFor(QPointer<QObject> owner, QCoro::Task<T> task, std::function<void(T)> done,
                        std::function<void(std::exception_ptr)> failed) {
    std::exception_ptr error;
    std::optional<T> value;
    try {
        value.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    if (!owner)
        co_return; // the widget is gone: nothing to show the result on
    if (error) {
        if (failed)
            failed(error);
    } else if (done) {
        done(std::move(*value));
    }
}

inline QCoro::Task<> settleVoidFor(QPointer<QObject> owner, QCoro::Task<> task, std::function<void()> done,
                                   std::function<void(std::exception_ptr)> failed) {
    std::exception_ptr error;
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    if (!owner)
        co_return;
    if (error) {
        if (failed)
            failed(error);
    } else if (done) {
        done();
    }
}

} // namespace detail

// Runs `task` for a widget: the result reaches `done` (the failure `failed`) only while `owner`
// still exists, so a screen closed in the meantime is never touched.
template <typename T>
void runFor(QObject* owner, QCoro::Task<T> task, std::function<void(T)> done,
            std::function<void(std::exception_ptr)> failed = {}) {
    detail::settleFor<T>(QPointer<QObject>(owner), std::move(task), std::move(done), std::move(failed));
}

inline void runFor(QObject* owner, QCoro::Task<> task, std::function<void()> done = {},
                   std::function<void(std::exception_ptr)> failed = {}) {
    detail::settleVoidFor(QPointer<QObject>(owner), std::move(task), std::move(done), std::move(failed));
}

} // namespace vdr::ui
