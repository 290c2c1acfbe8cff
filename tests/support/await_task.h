#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>

namespace vdr::test {

// QCoro::waitFor for tasks that may throw. QCoro 0.8's waitFor never returns when the task fails
// (the failure is kept inside its helper coroutine and the nested loop is never quit); this one
// rethrows the failure in the test.
namespace detail {
template <typename T> QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return std::optional<T>(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::optional<T>();
}
inline QCoro::Task<bool> settleVoid(QCoro::Task<> task, std::exception_ptr* error) {
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}
} // namespace detail

template <typename T> T awaitTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::settleVoid(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value = QCoro::waitFor(detail::settle<T>(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

// The message a task fails with, nothing when it succeeds.
template <typename T> std::optional<std::string> failureMessage(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace vdr::test
