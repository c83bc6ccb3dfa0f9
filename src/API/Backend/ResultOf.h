#pragma once

#include "API/Backend/BackendResult.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <variant>

// Awaits `task` and gives its value or its error as one BackendResult, whose
// errorDescription() is the text to show or log. For callers that handle a
// failure where they are instead of passing it on:
//
//     QCoro::Task<BackendResult<Project>> updating = resultOf(ProjectRoutes::updateProject(id, name, {}));
//     const BackendResult<Project> outcome = co_await std::move(updating);
//     if (!outcome.isSuccess())
//         showError(outcome.errorDescription());
template<typename T>
QCoro::Task<BackendResult<T>> resultOf(QCoro::Task<T> task)
{
    std::exception_ptr error;
    try {
        co_return BackendResult<T>::success(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    co_return BackendResult<T>::failure(error);
}

// The same for a task without a value: success holds std::monostate.
inline QCoro::Task<BackendResult<std::monostate>> resultOf(QCoro::Task<> task)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
        co_return BackendResult<std::monostate>::success(std::monostate());
    } catch (...) {
        error = std::current_exception();
    }
    co_return BackendResult<std::monostate>::failure(error);
}
