#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include "Foundation/Errors/KestrinError.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

// Runs a task to its end on a local event loop and hands back its value, or
// rethrows the error it threw (QCoro::waitFor would hang on an exception).
// Throws std::runtime_error when the task has not finished in `timeoutMs`.
template<typename T>
T waitForTask(QCoro::Task<T> task, int timeoutMs = 30'000)
{
    QEventLoop loop;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    bool finished = false;

    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result = true;
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    };
    auto running = runner();
    if (!finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!finished)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// What a task ended with: its value, or the error it threw. A task of void
// leaves std::monostate as its value, so `value` tells success alike.
template<typename T>
struct TaskOutcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;

    // The error as E, or null when there is none or it is of another type.
    template<typename E>
    const E *errorAs() const
    {
        if (!error)
            return nullptr;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return &e;
        } catch (...) {
        }
        return nullptr;
    }

    // The readable description of a KestrinError, else empty.
    QString errorDescription() const
    {
        const KestrinError *e = errorAs<KestrinError>();
        return e ? e->description() : QString();
    }
};

// Runs a task to its end and keeps whatever it ended with.
template<typename T>
TaskOutcome<T> settleTask(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            waitForTask(std::move(task));
            outcome.value.emplace();
        } else {
            outcome.value.emplace(waitForTask(std::move(task)));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}
