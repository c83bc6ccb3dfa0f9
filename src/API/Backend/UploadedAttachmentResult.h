#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What the backend stored for one uploaded document. Read field by field
// from the upload reply; never sent anywhere.
class UploadedAttachmentResult
{
public:
    UploadedAttachmentResult(QString documentId, QString storagePath, QString signedURL,
                             std::optional<QString> mimeType, qint64 sizeBytes, QString originalFilename);

    // The result read from the reply object of "/storage/documents"; nothing
    // when "document_id", "storage_path" or "document_url" is missing or not
    // text. A "size_bytes" that is no usable number gives way to
    // `bytesSent`, the length of the file as it was sent.
    static std::optional<UploadedAttachmentResult> fromUploadReply(const QJsonObject &reply,
                                                                   const QString &originalFilename,
                                                                   qint64 bytesSent);

    const QString &documentId() const noexcept { return m_documentId; }
    const QString &storagePath() const noexcept { return m_storagePath; }
    // A signed, expiring URL of the stored document; its query is a
    // credential, so it must not reach the log.
    const QString &signedURL() const noexcept { return m_signedURL; }
    // The type the backend recorded, not the one the form declared.
    const std::optional<QString> &mimeType() const noexcept { return m_mimeType; }
    qint64 sizeBytes() const noexcept { return m_sizeBytes; }
    const QString &originalFilename() const noexcept { return m_originalFilename; }

private:
    QString m_documentId;
    QString m_storagePath;
    QString m_signedURL;
    std::optional<QString> m_mimeType;
    qint64 m_sizeBytes;
    QString m_originalFilename;
};
