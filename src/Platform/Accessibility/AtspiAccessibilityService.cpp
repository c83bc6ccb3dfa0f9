/*
 * Answers availability from the worker of a shared accessibility thread and runs each window read
 * on that thread as a queued call. The result comes back through a future that the coroutine
 * awaits. Trust needs both an available worker and an enabled accessibility bus.
 */
#include "Platform/Accessibility/AtspiAccessibilityService.h"

#include "Platform/Accessibility/AccessibilityBusStatus.h"
#include "Platform/Accessibility/AccessibilityThread.h"
#include "Platform/Accessibility/AccessibilityWorker.h"

#include <QCoroSignal>
#include <QFutureWatcher>
#include <QPromise>

#include <memory>

AtspiAccessibilityService::AtspiAccessibilityService(const QString &modulePath, QObject *parent)
    : AccessibilityService(parent)
    , m_thread(AccessibilityThread::forModule(modulePath))
{
}

AtspiAccessibilityService::~AtspiAccessibilityService() = default;

bool AtspiAccessibilityService::isAvailable() const
{
    return m_thread->worker()->unavailableReason().isEmpty();
}

QString AtspiAccessibilityService::unavailableReason() const
{
    return m_thread->worker()->unavailableReason();
}

QCoro::Task<bool> AtspiAccessibilityService::isTrusted()
{
    if (!isAvailable())
        co_return false;
    // Checked first so the bus is never queried when the worker cannot run at all.
    co_return co_await AccessibilityBusStatus::isEnabled();
}

QFuture<AccessibilityReading> AtspiAccessibilityService::startRead(qint64 pid, WindowReader reader)
{
    // Only the queued read holds the promise: a read that never runs (the
    // service went first) drops it, which cancels the future.
    auto promise = std::make_shared<QPromise<AccessibilityReading>>();
    QFuture<AccessibilityReading> outcome = promise->future();
    promise->start();
    AccessibilityWorker *worker = m_thread->worker();
    // Queued, so the blocking read runs in the worker thread's event loop and this call returns at
    // once; after return the lambda's copy is the only holder of the promise.
    QMetaObject::invokeMethod(
        worker,
        [worker, promise, pid, reader = std::move(reader)] {
            promise->addResult(worker->read(pid, reader));
            promise->finish();
        },
        Qt::QueuedConnection);
    return outcome;
}

QCoro::Task<AccessibilityReading> AtspiAccessibilityService::readFocusedWindow(qint64 pid, WindowReader reader)
{
    const QFuture<AccessibilityReading> outcome = startRead(pid, std::move(reader));
    QFutureWatcher<AccessibilityReading> watcher;
    watcher.setFuture(outcome);
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    // A cancelled future, from a read that never ran, carries no result, so an empty reading is
    // returned instead of calling result() on nothing.
    co_return outcome.resultCount() > 0 ? outcome.result() : AccessibilityReading{};
}
