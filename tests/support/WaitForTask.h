#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include "Foundation/Errors/KestrinError.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace WaitForTaskDetail {

template<typename T>
struct State
{
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    bool finished = false;
    QEventLoop *loop = nullptr;
};

// Owns what it writes to, so a task that ends after the wait gave up
// touches nothing of the caller's frame.
template<typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->result = true;
        } else {
            state->result.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace WaitForTaskDetail

// Runs a task to its end on a local event loop and hands back its value, or
// rethrows the error it threw (QCoro::waitFor would hang on an exception).
// Throws std::runtime_error when the task has not finished in `timeoutMs`.
template<typename T>
T waitForTask(QCoro::Task<T> task, int timeoutMs = 30'000)
{
    QEventLoop loop;
    const auto state = std::make_shared<WaitForTaskDetail::State<T>>();
    state->loop = &loop;
    auto running = WaitForTaskDetail::runInto(std::move(task), state);
    if (!state->finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->finished)
        throw std::runtime_error("task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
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
