#include "Platform/Accessibility/AccessibilityThread.h"

#include "Platform/Accessibility/AccessibilityWorker.h"

#include <map>
#include <mutex>

std::shared_ptr<AccessibilityThread> AccessibilityThread::forModule(const QString &modulePath)
{
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<AccessibilityThread>> threads;
    const std::scoped_lock lock(mutex);
    std::weak_ptr<AccessibilityThread> &known = threads[modulePath];
    std::shared_ptr<AccessibilityThread> thread = known.lock();
    if (!thread) {
        thread = std::make_shared<AccessibilityThread>(modulePath);
        known = thread;
    }
    return thread;
}

AccessibilityThread::AccessibilityThread(const QString &modulePath)
    : m_worker(new AccessibilityWorker(modulePath))
{
    m_thread.setObjectName(QStringLiteral("Accessibility"));
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

AccessibilityThread::~AccessibilityThread()
{
    m_worker->stop();
    m_thread.quit();
    m_thread.wait();
}
