/*
 * Runs the test window program as a child process and talks to it one line at a time over its
 * standard input and output. start waits for a "ready" line that lists window ids. Each command
 * writes one line and expects "done <first word of the command>" back. readLine serves both,
 * returning empty on timeout or exit, which callers turn into an error message.
 */
#include "TestWindowProcess.h"

#include <QDeadlineTimer>

TestWindowProcess::~TestWindowProcess()
{
    stop();
}

QString TestWindowProcess::programPath()
{
    return qEnvironmentVariable("KESTRIN_TEST_WINDOW");
}

bool TestWindowProcess::start(const QStringList &arguments, int timeoutMs)
{
    const QString program = programPath();
    if (program.isEmpty()) {
        m_error = QStringLiteral("KESTRIN_TEST_WINDOW is not set");
        return false;
    }
    // Only standard error is forwarded, so the program's diagnostics never mix into the standard
    // output lines that readLine parses.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    const QString line = readLine(timeoutMs);
    if (line.isEmpty()) {
        m_error = m_process.state() == QProcess::Running ? QStringLiteral("the window did not say ready")
                                                         : QStringLiteral("the window program ended");
        return false;
    }
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.value(0) != QLatin1String("ready")) {
        m_error = QStringLiteral("unexpected output: %1").arg(words.join(QLatin1Char(' ')));
        return false;
    }
    // For example, "ready 4194311 4194318" yields two ids, the main window first.
    for (qsizetype i = 1; i < words.size(); ++i)
        m_windowIds << words.at(i).toUInt();
    return true;
}

QString TestWindowProcess::readLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        // Waiting stops once the process has ended, the deadline has passed or no data came. A
        // full line may still sit in the buffer by then, hence the second check.
        if (m_process.state() != QProcess::Running || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_process.canReadLine())
                break;
            return {};
        }
    }
    return QString::fromUtf8(m_process.readLine()).simplified();
}

bool TestWindowProcess::retitle(const QString &title, int timeoutMs)
{
    return command(QStringLiteral("title ") + title, timeoutMs);
}

bool TestWindowProcess::closeWindow(int timeoutMs)
{
    return command(QStringLiteral("close"), timeoutMs);
}

bool TestWindowProcess::command(const QString &line, int timeoutMs)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(timeoutMs);
    const QString reply = readLine(timeoutMs);
    // For example, "title Fixture two" must be answered by exactly "done title".
    if (reply != QStringLiteral("done ") + line.section(QLatin1Char(' '), 0, 0)) {
        m_error = QStringLiteral("the window did not apply \"%1\" (said \"%2\")").arg(line, reply);
        return false;
    }
    return true;
}

void TestWindowProcess::stop()
{
    // Returns early when nothing runs, so the destructor's call after an explicit stop does
    // nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}
