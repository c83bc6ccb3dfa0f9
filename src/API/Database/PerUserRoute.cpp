#include "API/Database/PerUserRoute.h"

#include "API/Backend/BackendError.h"
#include "API/Backend/ResultOf.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QStringDecoder>

namespace {

void logError(Logger::Category category, const QString &message)
{
    Logger &logger = Logger::shared();
    if (!message.isEmpty() && logger.isEnabled(Logger::Level::Error))
        logger.write(Logger::Level::Error, message, category, __FILE__, __func__, __LINE__);
}

} // namespace

QCoro::Task<std::optional<HttpResponse>> PerUserRoute::replyOf(QCoro::Task<HttpResponse> sending, FailureLines lines)
{
    QCoro::Task<BackendResult<HttpResponse>> awaiting = resultOf(std::move(sending));
    BackendResult<HttpResponse> sent = co_await std::move(awaiting);
    if (sent.isSuccess()) {
        if (!lines.invalidResponse.isEmpty() && !sent.value().isHttp()) {
            logError(lines.category, lines.invalidResponse);
            co_return std::nullopt;
        }
        co_return sent.value();
    }
    const BackendError *error = sent.errorAs<BackendError>();
    if (error && error->kind() == BackendError::Kind::NotSignedIn)
        logError(lines.category, lines.noToken);
    else if (error && error->kind() == BackendError::Kind::InvalidURL)
        logError(lines.category, lines.invalidURL);
    else
        logError(lines.category, lines.transportPrefix + sent.errorDescription());
    co_return std::nullopt;
}

void PerUserRoute::onMainThread(std::function<void()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop will ever run it
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

std::optional<QString> PerUserRoute::utf8Text(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray PerUserRoute::compactJson(const QJsonObject &object)
{
    // In compact JSON a "/" can only stand inside a string, where "\/" is
    // the same character; a backslash of the text itself is already "\\".
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("/", "\\/");
}
