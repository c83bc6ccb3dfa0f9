#include "Features/Chat/UploadedDocument.h"

#include <QSet>

namespace {

bool isImageType(const QString &lowerType)
{
    static const QSet<QString> images{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                      QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("heif"),
                                      QStringLiteral("webp"), QStringLiteral("tiff"), QStringLiteral("tif"),
                                      QStringLiteral("bmp"),  QStringLiteral("svg")};
    return images.contains(lowerType);
}

} // namespace

UploadedDocument::UploadedDocument(const QString &fileName, qint64 fileSize, const QString &fileType,
                                   const QUrl &url, const QDateTime &uploadedAt, QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_fileName(fileName)
    , m_fileSize(fileSize)
    , m_fileType(fileType)
    , m_url(url)
    , m_uploadedAt(uploadedAt)
{
}

void UploadedDocument::setUploadProgress(double progress)
{
    if (qFuzzyCompare(1.0 + m_uploadProgress, 1.0 + progress))
        return;
    m_uploadProgress = progress;
    Q_EMIT uploadProgressChanged();
}

void UploadedDocument::setUploadStatus(UploadStatus status)
{
    if (m_uploadStatus == status)
        return;
    m_uploadStatus = status;
    Q_EMIT uploadStatusChanged();
}

void UploadedDocument::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

QString UploadedDocument::iconName() const
{
    const QString type = m_fileType.toLower();
    if (isImageType(type))
        return QStringLiteral("photo");
    if (type == QLatin1String("pdf"))
        return QStringLiteral("doc.richtext");
    return QStringLiteral("doc");
}

QColor UploadedDocument::iconColor() const
{
    const QString type = m_fileType.toLower();
    if (isImageType(type))
        return QColor(0x4C, 0xAF, 0x50);
    if (type == QLatin1String("pdf"))
        return QColor(0xE5, 0x39, 0x35);
    return QColor(0x90, 0x90, 0x90);
}
