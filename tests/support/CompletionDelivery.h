#pragma once

#include "API/Backend/BackendResult.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

// What a completion callback delivered, and how: how often, whether before
// its caller had returned, and on which thread.
template<typename Result>
struct Delivery
{
    std::optional<Result> result;
    int calls = 0;
    bool callerReturned = false;
    bool calledInsideCaller = false;
    QThread *thread = nullptr;

    void record(Result value)
    {
        calledInsideCaller = !callerReturned;
        thread = QThread::currentThread();
        ++calls;
        result.emplace(std::move(value));
    }
};

// Runs `call` with a callback that records every Result it is handed. The
// record is shared with the callback, so a late call never reaches freed memory.
template<typename Result, typename Call>
std::shared_ptr<Delivery<Result>> recordDelivery(Call &&call)
{
    auto delivery = std::make_shared<Delivery<Result>>();
    call([delivery](Result result) { delivery->record(std::move(result)); });
    delivery->callerReturned = true;
    return delivery;
}

// Runs a backend call in its completion form and records what it delivers.
template<typename T>
std::shared_ptr<Delivery<BackendResult<T>>> startCompletion(const std::function<void(BackendCompletion<T>)> &call)
{
    return recordDelivery<BackendResult<T>>(call);
}

// Runs `call` with a completion that records what it is handed, waits until
// it has been called and a little longer (a second call would show), and
// returns the record.
template<typename Result, typename Call>
std::shared_ptr<Delivery<Result>> awaitDelivery(Call &&call)
{
    auto delivery = recordDelivery<Result>(std::forward<Call>(call));
    // A completion that never comes shows as no call in the record.
    [[maybe_unused]] const bool called = QTest::qWaitFor([&] { return delivery->calls > 0; }, 15'000);
    QTest::qWait(30);
    return delivery;
}

// True when the completion ran once, later, on the main thread.
template<typename Result>
bool deliveredOnceOnMainThread(const Delivery<Result> &delivery)
{
    return delivery.calls == 1 && !delivery.calledInsideCaller
        && delivery.thread == QCoreApplication::instance()->thread();
}
