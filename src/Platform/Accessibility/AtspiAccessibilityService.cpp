#include "Platform/Accessibility/AtspiAccessibilityService.h"

#include "Platform/Accessibility/AccessibilityBusStatus.h"
#include "Platform/Accessibility/AccessibilityWorker.h"

#include <QCoroSignal>
#include <QFutureWatcher>
#include <QPromise>

#include <memory>

AtspiAccessibilityService::AtspiAccessibilityService(const QString &modulePath, QObject *parent)
    : AccessibilityService(parent)
    , m_worker(new AccessibilityWorker(modulePath))
{
    m_thread.setObjectName(QStringLiteral("Accessibility"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

AtspiAccessibilityService::~AtspiAccessibilityService()
{
    m_worker->stop();
    m_thread.quit();
    m_thread.wait();
}

bool AtspiAccessibilityService::isAvailable() const
{
    return m_worker->unavailableReason().isEmpty();
}

QString AtspiAccessibilityService::unavailableReason() const
{
    return m_worker->unavailableReason();
}

QCoro::Task<bool> AtspiAccessibilityService::isTrusted()
{
    if (!isAvailable())
        co_return false;
    co_return co_await AccessibilityBusStatus::isEnabled();
}

QFuture<AccessibilityReading> AtspiAccessibilityService::startRead(qint64 pid, WindowReader reader)
{
    // Only the queued read holds the promise: a read that never runs (the
    // service went first) drops it, which cancels the future.
    auto promise = std::make_shared<QPromise<AccessibilityReading>>();
    QFuture<AccessibilityReading> outcome = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, promise, pid, reader = std::move(reader)] {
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
    co_return outcome.resultCount() > 0 ? outcome.result() : AccessibilityReading{};
}
