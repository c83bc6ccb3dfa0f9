#pragma once

#include "Platform/Accessibility/AccessibilityModule.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// Lives on the accessibility thread and does every read there: it loads
// the module on the first read, keeps its tree reader, and deletes it on
// that thread when the thread ends. What it tells other threads (why it
// cannot read, that it should stop) is safe to use from any thread.
class AccessibilityWorker final : public QObject
{
    Q_OBJECT

public:
    explicit AccessibilityWorker(QString modulePath);
    ~AccessibilityWorker() override;

    // On the accessibility thread.
    AccessibilityReading read(qint64 pid, const DesktopTreeReader::WindowReader &reader);

    // From any thread.
    QString unavailableReason() const;
    // Makes the tree read as empty from now on, so a running reader ends soon.
    void stop() { m_stopping = true; }

private:
    DesktopTreeReader *treeReader();
    void setUnavailableReason(const QString &reason);

    const QString m_modulePath;
    std::unique_ptr<DesktopTreeReader> m_treeReader;
    bool m_failed = false;
    std::atomic_bool m_stopping = false;
    mutable QMutex m_reasonMutex;
    QString m_unavailableReason;
};
