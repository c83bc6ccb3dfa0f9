#pragma once

#include "API/Backend/BackendResult.h"
#include "Platform/Network/CancellationToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>

// Uploads whose callers want to follow each transfer: every upload is a task
// with its own progress and completion callbacks. The uploads themselves go
// the one upload road, MessageRoutes::sendDocument; this class only routes
// each task's reports (body sent, reply bytes, the end) to the callbacks
// registered for it; once a task has ended nothing of it is kept. The reply's
// status is not judged here: its bytes go to the completion, and the caller
// reads them. Main thread only. Nothing in the program registers an upload
// with it yet: the chat's send uploads through MessageRoutes without progress.
class UploadService : public QObject
{
    Q_OBJECT

public:
    using TaskIdentifier = quint64;
    using ProgressHandler = std::function<void(qint64 totalBytesSent, qint64 totalBytesExpectedToSend)>;
    using CompletionHandler = std::function<void(const BackendResult<QByteArray> &result)>;

    static inline const QString errorDomain = QStringLiteral("UploadService");
    // The code of the error a cancelled task ends with ("Upload cancelled").
    static constexpr int cancelledCode = -1;

    explicit UploadService(QObject *parent = nullptr);
    // Tasks still running are called off; their callbacks are not called.
    ~UploadService() override;

    // Registers the callbacks and uploads the file into `folder` of the
    // document storage; either callback may be empty. The completion runs
    // exactly once, from the event loop.
    TaskIdentifier startUpload(const QUrl &fileURL, const QString &folder, ProgressHandler onProgress,
                               CompletionHandler onCompletion);
    // Calls the task off; it ends with the "Upload cancelled" error.
    void cancel(TaskIdentifier task);
    // Whether anything of the task is still kept.
    bool isTracking(TaskIdentifier task) const;

    // The session's reports for one task. Reports for a task that has no
    // callbacks (never registered, or already ended) change nothing.
    void didSendBodyData(TaskIdentifier task, qint64 totalBytesSent, qint64 totalBytesExpectedToSend);
    void didReceiveData(TaskIdentifier task, const QByteArray &data);
    // `error` null: the task ended with a reply.
    void didCompleteWithError(TaskIdentifier task, std::exception_ptr error);

private:
    QCoro::Task<> run(TaskIdentifier task, QUrl fileURL, QString folder, CancellationToken cancellation);

    TaskIdentifier m_lastTask = 0;
    QHash<TaskIdentifier, ProgressHandler> m_progressHandlers;
    QHash<TaskIdentifier, CompletionHandler> m_completionHandlers;
    QHash<TaskIdentifier, QByteArray> m_dataBuffers;
    QHash<TaskIdentifier, CancellationSource> m_cancellations;
};
