/*
 * Implements the helpers the per-user routes share. It logs send failures through a local logError
 * that skips empty lines, turns a task's BackendError into false, queues calls onto the
 * application object's thread, and gives the text forms of reply bodies.
 */
#include "API/Database/PerUserRoute.h"

#include "API/Backend/UserRoutes.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

void logError(Logger::Category category, const QString &message)
{
    Logger &logger = Logger::shared();
    // An empty line is how a FailureLines entry asks not to be logged, as its invalidURL may be.
    if (!message.isEmpty() && logger.isEnabled(Logger::Level::Error))
        logger.write(Logger::Level::Error, message, category, __FILE__, __func__, __LINE__);
}

} // namespace

void PerUserRoute::logFailure(const BackendError &error, const FailureLines &lines)
{
    switch (error.kind()) {
    case BackendError::Kind::NotSignedIn:
        logError(lines.category, lines.noToken);
        break;
    case BackendError::Kind::InvalidURL:
        logError(lines.category, lines.invalidURL);
        break;
    case BackendError::Kind::InvalidResponse:
        logError(lines.category, lines.invalidResponse);
        break;
    default:
        // Every other kind, such as a transport failure, is logged as the route's prefix followed
        // by the error's detail.
        logError(lines.category, lines.transportPrefix + error.detail());
        break;
    }
}

QCoro::Task<bool> PerUserRoute::succeeded(QCoro::Task<> work)
{
    try {
        co_await std::move(work);
    } catch (const BackendError &) {
        co_return false;
    }
    co_return true;
}

void PerUserRoute::onMainThread(std::function<void()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop will ever run it
    // Queued on the application object, so the call runs on the thread that object lives on once
    // its event loop gets to it.
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

std::optional<QString> PerUserRoute::utf8Text(const QByteArray &body)
{
    return UserRoutes::bodyText(body);
}

QByteArray PerUserRoute::compactJson(const QJsonObject &object)
{
    // In compact JSON a "/" can only stand inside a string, where "\/" is
    // the same character; a backslash of the text itself is already "\\".
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("/", "\\/");
}
