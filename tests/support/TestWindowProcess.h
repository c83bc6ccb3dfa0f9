#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The desktop tests' window program (tests/support/desktop/TestWindow.cpp),
// run with the given arguments; the process ends with this object. Found
// through KESTRIN_TEST_WINDOW, which the desktop tests' CMake function sets.
class TestWindowProcess
{
public:
    TestWindowProcess() = default;
    ~TestWindowProcess();
    TestWindowProcess(const TestWindowProcess &) = delete;
    TestWindowProcess &operator=(const TestWindowProcess &) = delete;

    static QString programPath();

    // Starts the window and waits until it says "ready" (all its windows
    // mapped); false with `error()` set when it does not within `timeoutMs`.
    // A Qt program's start on a loaded machine can take tens of seconds;
    // the wait ends as soon as it is ready.
    bool start(const QStringList &arguments, int timeoutMs = 60000);
    // Kills the window and waits until it is gone.
    void stop();
    // Retitles the main window, or closes it (the process stays); true once
    // the X server has the change.
    bool retitle(const QString &title, int timeoutMs = 30000);
    bool closeWindow(int timeoutMs = 30000);

    qint64 pid() const { return m_process.processId(); }
    // Its windows' X ids, the main window first.
    const QList<quint32> &windowIds() const { return m_windowIds; }
    quint32 windowId() const { return m_windowIds.value(0); }
    const QString &error() const { return m_error; }

private:
    bool command(const QString &line, int timeoutMs);
    // The next line the program prints; empty when none comes in time.
    QString readLine(int timeoutMs);

    QProcess m_process;
    QList<quint32> m_windowIds;
    QString m_error;
};
