/*
 * Tracks each upload by a numeric task id across four hashes: progress callbacks, completion
 * callbacks, received reply bytes and a cancellation source. startUpload registers the task and
 * starts the run coroutine. The coroutine forwards sent-byte reports, then the reply body, then
 * the end. didCompleteWithError drops every entry of the task and posts one result to the
 * completion. Cancellation errors from the transport are rewritten into this class's own cancelled
 * error.
 */
#include "Features/Chat/UploadService.h"

#include "API/Backend/MessageRoutes.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Platform/Network/TransportError.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

// The session's code for a transfer called off by its client.
constexpr int sessionCancelledCode = TransportError::Cancelled;

// Rethrowing lets the catch clauses test the error's type. An exception of any other type counts
// as a real failure.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &transport) {
        return transport.code() == sessionCancelledCode;
    } catch (const DomainError &domain) {
        return domain.code() == sessionCancelledCode;
    } catch (...) {
    }
    return false;
}

} // namespace

UploadService::UploadService(QObject *parent)
    : QObject(parent)
{
}

UploadService::~UploadService()
{
    // Callbacks are cleared before the sources are cancelled, so didCompleteWithError finds no
    // completion for a task that ends during the cancel.
    m_progressHandlers.clear();
    m_completionHandlers.clear();
    m_dataBuffers.clear();
    // The hash is moved out first, so the loop does not walk m_cancellations while a cancellation
    // might remove entries from it.
    const QHash<TaskIdentifier, CancellationSource> running = std::exchange(m_cancellations, {});
    for (CancellationSource source : running)
        source.cancel();
}

UploadService::TaskIdentifier UploadService::startUpload(const QUrl &fileURL, const QString &folder,
                                                         ProgressHandler onProgress, CompletionHandler onCompletion)
{
    // Ids start at 1 and grow by one per upload, so 0 never names a task.
    const TaskIdentifier task = ++m_lastTask;
    if (onProgress)
        m_progressHandlers.insert(task, std::move(onProgress));
    if (onCompletion)
        m_completionHandlers.insert(task, std::move(onCompletion));
    // Stored before run starts, so cancel() works as soon as the id is returned, and isTracking
    // sees a task started without callbacks.
    const CancellationSource cancellation;
    m_cancellations.insert(task, cancellation);
    KLOG_INFO(Upload, QStringLiteral("📤 Upload task %1 started").arg(task));
    run(task, fileURL, folder, cancellation.token());
    return task;
}

void UploadService::cancel(TaskIdentifier task)
{
    auto found = m_cancellations.find(task);
    if (found == m_cancellations.end())
        return;
    KLOG_INFO(Upload, QStringLiteral("Upload task %1 cancelled").arg(task));
    // The entry is not removed here. The task ends through run's error path, and
    // didCompleteWithError does the cleanup.
    found->cancel();
}

bool UploadService::isTracking(TaskIdentifier task) const
{
    // The cancellation entry counts too, so a task started with no callbacks stays tracked until
    // it ends.
    return m_progressHandlers.contains(task) || m_completionHandlers.contains(task) || m_dataBuffers.contains(task)
        || m_cancellations.contains(task);
}

QCoro::Task<> UploadService::run(TaskIdentifier task, QUrl fileURL, QString folder, CancellationToken cancellation)
{
    // Nobody awaits this task: every outcome ends in didCompleteWithError.
    QPointer<UploadService> self(this);
    QCoro::Task<HttpResponse> sending = MessageRoutes::sendDocument(
        std::move(fileURL), std::move(folder), std::move(cancellation), [self, task](qint64 sent, qint64 total) {
            if (self)
                self->didSendBodyData(task, sent, total);
        });
    std::exception_ptr error;
    HttpResponse response;
    try {
        // Any exception from the transfer, cancellation included, is captured so that the task
        // still ends through didCompleteWithError.
        response = co_await std::move(sending);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // An empty body stores nothing; the completion then receives an empty array from take().
    if (!error && !response.body.isEmpty())
        self->didReceiveData(task, response.body);
    self->didCompleteWithError(task, error);
}

void UploadService::didSendBodyData(TaskIdentifier task, qint64 totalBytesSent, qint64 totalBytesExpectedToSend)
{
    const auto handler = m_progressHandlers.constFind(task);
    if (handler != m_progressHandlers.constEnd())
        (*handler)(totalBytesSent, totalBytesExpectedToSend);
}

void UploadService::didReceiveData(TaskIdentifier task, const QByteArray &data)
{
    // operator[] creates the buffer on the first piece, and later pieces are appended in arrival
    // order.
    m_dataBuffers[task].append(data);
}

void UploadService::didCompleteWithError(TaskIdentifier task, std::exception_ptr error)
{
    // take and remove drop every entry of the task before any callback runs, so isTracking is
    // false from here on and later reports find nothing.
    const CompletionHandler completion = m_completionHandlers.take(task);
    const QByteArray received = m_dataBuffers.take(task);
    m_progressHandlers.remove(task);
    m_cancellations.remove(task);
    // Without a completion the outcome is discarded, but the cleanup above has already happened.
    if (!completion)
        return;

    std::optional<BackendResult<QByteArray>> result;
    if (!error) {
        KLOG_INFO(Upload, QStringLiteral("✅ Upload task %1 finished with %2 reply bytes").arg(task).arg(received.size()));
        result.emplace(BackendResult<QByteArray>::success(received));
    } else if (isCancellation(error)) {
        // A transport cancellation becomes this class's errorDomain and cancelledCode, so callers
        // test a single code.
        result.emplace(BackendResult<QByteArray>::failure(
            std::make_exception_ptr(DomainError(errorDomain, cancelledCode, QStringLiteral("Upload cancelled")))));
    } else {
        result.emplace(BackendResult<QByteArray>::failure(error));
        KLOG_ERROR(Upload, QStringLiteral("❌ Upload task %1 failed: %2").arg(task).arg(result->errorDescription()));
    }
    // From the event loop: a cancel() may end a task inside its caller's stack.
    QTimer::singleShot(0, this, [completion, outcome = std::move(*result)] { completion(outcome); });
}
