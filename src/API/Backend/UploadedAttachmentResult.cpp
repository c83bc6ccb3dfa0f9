/*
 * Builds an UploadedAttachmentResult from the JSON object of an upload reply. fromUploadReply
 * reads each key once, requires three of them to be text, and hands the values straight to the
 * constructor. wholeNumber is the only check on the size; when it finds no usable number, the
 * caller's byte count takes its place.
 */
#include "API/Backend/UploadedAttachmentResult.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The integer part of a JSON number, or nothing when it has none that fits.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    // A missing key, text, null or a bool gives nothing here, so fromUploadReply falls back to
    // bytesSent; a "size_bytes" of "1500" (text) is not read as 1500.
    if (!value.isDouble())
        return std::nullopt;
    // Truncates toward zero: 12.9 gives 12 and -3.7 gives -3.
    const double whole = std::trunc(value.toDouble());
    // 2^63 is exactly representable as a double; anything from there up does not fit.
    constexpr double limit = 9223372036854775808.0;
    // isfinite drops NaN and the infinities, and the range check drops anything from 2^63 up or
    // below -2^63, values a qint64 cast could not hold; -2^63 itself passes as the type's minimum.
    if (!std::isfinite(whole) || whole >= limit || whole < -limit)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

} // namespace

UploadedAttachmentResult::UploadedAttachmentResult(QString documentId, QString storagePath, QString signedURL,
                                                   std::optional<QString> mimeType, qint64 sizeBytes,
                                                   QString originalFilename)
    : m_documentId(std::move(documentId))
    , m_storagePath(std::move(storagePath))
    , m_signedURL(std::move(signedURL))
    , m_mimeType(std::move(mimeType))
    , m_sizeBytes(sizeBytes)
    , m_originalFilename(std::move(originalFilename))
{
}

std::optional<UploadedAttachmentResult> UploadedAttachmentResult::fromUploadReply(const QJsonObject &reply,
                                                                                const QString &originalFilename,
                                                                                qint64 bytesSent)
{
    const QJsonValue documentId = reply.value("document_id"_L1);
    const QJsonValue storagePath = reply.value("storage_path"_L1);
    const QJsonValue documentUrl = reply.value("document_url"_L1);
    if (!documentId.isString() || !storagePath.isString() || !documentUrl.isString())
        return std::nullopt;

    const QJsonValue mimeType = reply.value("mime_type"_L1);
    // A "mime_type" that is present but not text counts as absent. For example, "size_bytes":
    // 1.5e3 stores 1500, while a missing size stores bytesSent.
    return UploadedAttachmentResult(documentId.toString(), storagePath.toString(), documentUrl.toString(),
                                    mimeType.isString() ? std::optional(mimeType.toString()) : std::nullopt,
                                    wholeNumber(reply.value("size_bytes"_L1)).value_or(bytesSent),
                                    originalFilename);
}
