#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

// The fake backend's upload routes in a child process (bench_upload_backend),
// so that an upload bench measures the client alone.
class UploadBackendProcess
{
public:
    UploadBackendProcess()
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(UPLOAD_BACKEND_PROGRAM_PATH), {});
        if (!m_process.waitForStarted(10'000))
            return;
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 10'000)
            m_process.waitForReadyRead(1'000);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("serving "))
            m_baseUrl = line.mid(8);
    }

    ~UploadBackendProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }

    UploadBackendProcess(const UploadBackendProcess &) = delete;
    UploadBackendProcess &operator=(const UploadBackendProcess &) = delete;

    // Empty when the child did not start.
    const QByteArray &baseUrl() const noexcept { return m_baseUrl; }

private:
    QProcess m_process;
    QByteArray m_baseUrl;
};
