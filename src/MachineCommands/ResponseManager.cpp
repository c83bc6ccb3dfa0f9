/*
 * Reports a finished machine command to the backend. sendCommandResult builds the JSON body and,
 * when the result has only a screenshot data URL, awaits uploadScreenshot, which finds the PNG,
 * decodes it strictly and uploads it. It then hands the body to postReport. Both network steps
 * turn every failure into a log line, so callers only learn that the task ended. The instance
 * holds just the account reference and the optional base URL, so several reports can share it.
 */
#include "MachineCommands/ResponseManager.h"

#include "API/Backend/CommandResultRoutes.h"
#include "API/Backend/MessageRoutes.h"
#include "API/Backend/ResultOf.h"
#include "Foundation/Logging/Logger.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <variant>

namespace {

const QString pngDataUrlMarker = QStringLiteral("data:image/png;base64,");

// The Base64 text of the first PNG data URL in `text`. The data ends at the
// next double quote, so a data URL standing inside a JSON text is found too.
std::optional<QString> pngBase64In(const QString &text)
{
    // For `{"shot":"data:image/png;base64,iVBO"}` the marker is found, and splitting the rest at
    // '"' gives ["iVBO", "}"], so "iVBO" is returned.
    const qsizetype marker = text.indexOf(pngDataUrlMarker);
    if (marker < 0)
        return std::nullopt;
    const QStringList fields =
        text.mid(marker + pngDataUrlMarker.size()).split(u'"', Qt::SkipEmptyParts);
    // Empty when nothing but quotes, or nothing at all, follows the marker.
    if (fields.isEmpty())
        return std::nullopt;
    return fields.first();
}

// Standard Base64 with its padding, nothing else: white space, line breaks and
// the URL-safe letters all fail.
std::optional<QByteArray> decodeBase64Strictly(const QString &text)
{
    // Characters outside Latin-1 become '?', which the strict decode below rejects.
    const QByteArray encoded = text.toLatin1();
    // A length that is not a multiple of 4 means the padding is missing, so "iVB" fails here even
    // though it could be decoded unpadded.
    if (encoded.size() % 4 != 0)
        return std::nullopt;
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

QString utcTimestamp()
{
    // A UTC time in ISO 8601 form, ending in 'Z'.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

ResponseManager::ResponseManager(SupabaseService &account, std::optional<QString> baseURL)
    : m_account(account)
    , m_baseURL(std::move(baseURL))
{
}

// A null pointer falls back to the shared service, so the reference member is never bound to null.
ResponseManager::ResponseManager(SupabaseService *account, std::optional<QString> baseURL)
    : ResponseManager(account ? *account : SupabaseService::shared(), std::move(baseURL))
{
}

QString ResponseManager::baseURL() const
{
    // Looked up on every request, not fixed at construction, when no base URL was given.
    return m_baseURL.value_or(CommandResultRoutes::baseURL());
}

QCoro::Task<> ResponseManager::sendCommandResult(QString command, CommandResult result, QString chatId) const
{
    // Every key is always sent; a missing error becomes an empty string rather than null.
    QJsonObject body {
        {QStringLiteral("command"), command},
        {QStringLiteral("success"), result.success},
        {QStringLiteral("output"), result.output},
        {QStringLiteral("error"), result.error.value_or(QString())},
        {QStringLiteral("timestamp"), utcTimestamp()},
        {QStringLiteral("chat_id"), chatId},
    };
    // The ids are added only when present, so the backend sees no key instead of a null value.
    if (result.commandId)
        body.insert(QStringLiteral("command_id"), *result.commandId);
    if (result.toolUseId)
        body.insert(QStringLiteral("tool_use_id"), *result.toolUseId);

    // A picture already in storage wins over one still to be uploaded.
    if (result.imageUrl) {
        body.insert(QStringLiteral("image_url"), *result.imageUrl);
    } else if (result.screenshotDataUrl) {
        QCoro::Task<std::optional<std::pair<QString, QString>>> uploading = uploadScreenshot(*result.screenshotDataUrl);
        const std::optional<std::pair<QString, QString>> uploaded = co_await std::move(uploading);
        // A failed upload leaves the image fields out, but the report is still posted.
        if (uploaded) {
            body.insert(QStringLiteral("image_url"), uploaded->second);
            // uploadScreenshot returns the document id first and the stored URL second.
            body.insert(QStringLiteral("document_id"), uploaded->first);
        } else {
            KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Failed to upload screenshot"));
        }
    }

    // Built before the await: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<> posting = postReport(QJsonDocument(body).toJson(QJsonDocument::Compact));
    co_await std::move(posting);
}

QCoro::Task<> ResponseManager::postReport(QByteArray body) const
{
    // Without a token the report still goes out; the backend decides.
    QCoro::Task<BackendResult<std::monostate>> posting = resultOf(
        CommandResultRoutes::postCommandResult(std::move(body), CommandResultRoutes::reportPolicy(&m_account), baseURL()));
    const BackendResult<std::monostate> outcome = co_await std::move(posting);
    if (outcome.isSuccess())
        co_return;
    // errorAs gives null for failures that are not a BackendError; those are logged with the
    // generic description.
    const BackendError *error = outcome.errorAs<BackendError>();
    if (!error) {
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Failed to send command result: ") + outcome.errorDescription());
        co_return;
    }
    switch (error->kind()) {
    case BackendError::Kind::InvalidURL:
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Invalid URL for command result endpoint"));
        break;
    case BackendError::Kind::InvalidResponse:
        break; // a reply from no HTTP server is not logged
    case BackendError::Kind::HttpError:
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Failed to send command result. Status code: ")
                                + QString::number(error->statusCode()));
        break;
    default:
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Failed to send command result: ") + error->detail());
    }
}

QCoro::Task<std::optional<std::pair<QString, QString>>> ResponseManager::uploadScreenshot(QString dataUrl) const
{
    // Each stage logs its own reason and gives nothing, so the caller's generic upload message
    // follows one of these specific lines.
    const std::optional<QString> base64 = pngBase64In(dataUrl);
    if (!base64) {
        KLOG_ERROR(Command, QStringLiteral("[SCREENSHOT] Failed to parse data URL"));
        co_return std::nullopt;
    }
    const std::optional<QByteArray> picture = decodeBase64Strictly(*base64);
    if (!picture) {
        KLOG_ERROR(Command, QStringLiteral("[SCREENSHOT] Failed to decode base64 data"));
        co_return std::nullopt;
    }
    QCoro::Task<BackendResult<StoredDocumentReply>> uploading = resultOf(MessageRoutes::sendDocumentData(
        *picture, QStringLiteral("screenshot.png"), QStringLiteral("screenshots"),
        CommandResultRoutes::reportPolicy(&m_account), baseURL()));
    const BackendResult<StoredDocumentReply> outcome = co_await std::move(uploading);
    // The pair's order, id then URL, is what sendCommandResult relies on when filling
    // "document_id" and "image_url".
    if (outcome.isSuccess())
        co_return std::make_pair(outcome.value().documentId(), outcome.value().documentURL());
    const BackendError *error = outcome.errorAs<BackendError>();
    if (!error) {
        KLOG_ERROR(Command, QStringLiteral("[SCREENSHOT] Upload error: ") + outcome.errorDescription());
        co_return std::nullopt;
    }
    switch (error->kind()) {
    case BackendError::Kind::InvalidURL:
        KLOG_ERROR(Command, QStringLiteral("[SCREENSHOT] Invalid storage URL"));
        break;
    case BackendError::Kind::InvalidResponse:
        // Here a non-HTTP reply is logged as status -1, whereas postReport stays silent on the
        // same kind of failure.
        KLOG_ERROR(Command, QStringLiteral("[SCREENSHOT] Upload failed with status: -1"));
        break;
    case BackendError::Kind::HttpError:
        KLOG_ERROR(Command, QStringLiteral("[SCREENSHOT] Upload failed with status: ")
                                + QString::number(error->statusCode()));
        break;
    case BackendError::Kind::DecodingFailed:
        KLOG_ERROR(Command, QStringLiteral("[SCREENSHOT] Failed to parse upload response"));
        break;
    default:
        KLOG_ERROR(Command, QStringLiteral("[SCREENSHOT] Upload error: ") + error->detail());
    }
    co_return std::nullopt;
}
