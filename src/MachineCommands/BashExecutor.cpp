#include "MachineCommands/BashExecutor.h"

#include "Foundation/Logging/Logger.h"

#include <QProcess>

#include <coroutine>
#include <memory>
#include <optional>

namespace {

// Suspends until the process has finished (a crash included) or failed to
// start. The coroutine resumes from the event loop rather than inside the
// process's own signal, so it may destroy the process straight away.
class ProcessEnd
{
public:
    explicit ProcessEnd(QProcess &process)
        : m_process(process)
    {
    }

    bool await_ready() const noexcept { return m_process.state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> awaiter)
    {
        auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
        QProcess *const process = &m_process;
        auto resume = [process, awaiter, connections] {
            QObject::disconnect(connections->first);
            QObject::disconnect(connections->second);
            QMetaObject::invokeMethod(process, [awaiter] { awaiter.resume(); }, Qt::QueuedConnection);
        };
        connections->first = QObject::connect(&m_process, &QProcess::finished, &m_process, resume);
        connections->second = QObject::connect(&m_process, &QProcess::errorOccurred, &m_process,
                                               [resume](QProcess::ProcessError error) {
                                                   // Other errors (a crash, say) are followed by finished().
                                                   if (error == QProcess::FailedToStart)
                                                       resume();
                                               });
    }

    void await_resume() const noexcept {}

private:
    QProcess &m_process;
};

// The text when `bytes` are well-formed UTF-8, else nothing.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    if (!bytes.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace

BashExecutor::BashExecutor(QString shell)
    : m_shell(std::move(shell))
{
}

QCoro::Task<CommandResult> BashExecutor::execute(QString command) const
{
    const auto process = std::make_unique<QProcess>();
    process->setProgram(m_shell);
    process->setArguments({QStringLiteral("-c"), command});
    // Nobody can type into the command: reading standard input gets end of
    // file at once instead of waiting for ever.
    process->setStandardInputFile(QProcess::nullDevice());
    // QProcess reads both pipes as data arrives, so neither fills up and
    // stalls the command, and keeps everything until we take it.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QIODevice::ReadOnly);

    co_await ProcessEnd(*process);

    if (process->error() == QProcess::FailedToStart) {
        const QString reason = process->errorString();
        KLOG_ERROR(Command, QStringLiteral("Failed to launch bash command: ") + reason);
        co_return CommandResult::failed(QStringLiteral("Failed to launch command: ") + reason);
    }

    // After a crash the exit code is the number of the signal that ended it.
    const int status = process->exitCode();
    const bool succeeded = process->exitStatus() == QProcess::NormalExit && status == 0;
    if (!succeeded)
        KLOG_ERROR(Command, QStringLiteral("Command failed with status: ") + QString::number(status));

    CommandResult result;
    result.success = succeeded;
    result.output = strictUtf8(process->readAllStandardOutput()).value_or(QString());
    const std::optional<QString> standardError = strictUtf8(process->readAllStandardError());
    if (standardError && !standardError->isEmpty())
        result.error = standardError;
    co_return result;
}
