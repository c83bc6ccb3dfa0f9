#pragma once

#include <QString>
#include <QThread>

#include <memory>

class AccessibilityWorker;

// The one thread that talks to the accessibility bus. libatspi keeps one
// connection and one cache for the whole process, and cannot be started
// again once stopped, so every service shares this thread (and its
// worker) while any of them lives.
class AccessibilityThread
{
public:
    static std::shared_ptr<AccessibilityThread> forModule(const QString &modulePath);

    explicit AccessibilityThread(const QString &modulePath);
    // Waits for the read under way, which ends soon: the tree reads as
    // empty from then on.
    ~AccessibilityThread();
    AccessibilityThread(const AccessibilityThread &) = delete;
    AccessibilityThread &operator=(const AccessibilityThread &) = delete;

    // Lives on the thread, which deletes it as it ends.
    AccessibilityWorker *worker() const { return m_worker; }

private:
    QThread m_thread;
    AccessibilityWorker *m_worker;
};
