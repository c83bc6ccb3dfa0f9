/*
 * Holds one pending attachment's fixed file facts along with its changeable upload progress,
 * status and error. Each setter emits its change signal only when the value differs. The card's
 * icon name and tint both come from one lookup that maps the lower-cased file type to a pair.
 * Image types come from the shared list that isImage also uses.
 */
#include "Features/Chat/UploadedDocument.h"

namespace {

// How each kind of file is drawn on its card. Colours are the desktop's
// standard named colours as they read on the dark design.
struct TypeLook
{
    const char *iconName;
    QColor color;
};

// Checks run in order and the first match wins. Example: "JPG" lowers to "jpg", passes the
// document types, matches the image list and gives "photo.fill" in indigo. Unknown types fall back
// to "doc.fill" in gray.
TypeLook lookFor(const QString &fileType)
{
    const QColor red(255, 69, 58);
    const QColor blue(10, 132, 255);
    const QColor gray(152, 152, 157);
    const QColor green(48, 209, 88);
    const QColor indigo(94, 92, 230);
    const QColor yellow(255, 214, 10);
    const QColor purple(191, 90, 242);

    const QString type = fileType.toLower();
    if (type == QLatin1String("pdf"))
        return {"doc.fill", red};
    if (type == QLatin1String("doc") || type == QLatin1String("docx"))
        return {"doc.text.fill", blue};
    if (type == QLatin1String("txt") || type == QLatin1String("md"))
        return {"doc.plaintext.fill", gray};
    if (type == QLatin1String("xlsx") || type == QLatin1String("xls"))
        return {"tablecells.fill", green};
    if (type == QLatin1String("csv"))
        return {"tablecells", green};
    if (UploadedDocument::imageFileTypes().contains(type))
        return {"photo.fill", indigo};
    if (type == QLatin1String("py"))
        return {"chevron.left.forwardslash.chevron.right", yellow};
    if (type == QLatin1String("json"))
        return {"curlybraces", purple};
    return {"doc.fill", gray};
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
    // Adding 1.0 to both sides lets qFuzzyCompare work near zero, where a raw comparison against
    // 0.0 never matches. Example: 0.0 to 0.0 compares 1.0 with 1.0 and emits nothing.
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
    // Optional equality tells nullopt apart from an empty string, so switching between the two
    // still emits.
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

const QStringList &UploadedDocument::imageFileTypes()
{
    // A function-local static, built on the first call and shared by lookFor and isImage.
    static const QStringList types{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("tiff"),
        QStringLiteral("bmp"),
    };
    return types;
}

QString UploadedDocument::iconName() const
{
    // The name is a string literal, so the pointer from lookFor stays valid after the call
    // returns.
    return QLatin1String(lookFor(m_fileType).iconName);
}

QColor UploadedDocument::iconColor() const
{
    return lookFor(m_fileType).color;
}

bool UploadedDocument::isImage() const
{
    // The type is lower-cased to match the list, so "PNG" counts as an image.
    return imageFileTypes().contains(m_fileType.toLower());
}
