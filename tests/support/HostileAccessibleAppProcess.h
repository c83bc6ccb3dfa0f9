#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

// The desktop tests' app with a hostile accessibility tree
// (tests/support/desktop/HostileAccessibleApp.cpp), run with the given
// arguments; killed with this object. Found through
// KESTRIN_HOSTILE_ACCESSIBLE_APP, which the tests that use it set.
class HostileAccessibleAppProcess
{
public:
    HostileAccessibleAppProcess() = default;
    ~HostileAccessibleAppProcess()
    {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }
    HostileAccessibleAppProcess(const HostileAccessibleAppProcess &) = delete;
    HostileAccessibleAppProcess &operator=(const HostileAccessibleAppProcess &) = delete;

    // Starts it and waits until its window is shown.
    bool start(const QStringList &arguments, int timeoutMs = 20'000)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(qEnvironmentVariable("KESTRIN_HOSTILE_ACCESSIBLE_APP"), arguments);
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            m_process.waitForReadyRead(100);
        return m_process.readLine().startsWith("ready");
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};
