#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// One file waiting in the composer to go out with the next message. The file
// itself is only referenced: nothing is read until the message is sent.
// Its upload state is the owner's to set; the attachment card shows it.
class UploadedDocument : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double uploadProgress READ uploadProgress WRITE setUploadProgress NOTIFY uploadProgressChanged)
    Q_PROPERTY(UploadStatus uploadStatus READ uploadStatus WRITE setUploadStatus NOTIFY uploadStatusChanged)

public:
    enum class UploadStatus { pending, uploading, completed, failed };
    Q_ENUM(UploadStatus)

    UploadedDocument(const QString &fileName, qint64 fileSize, const QString &fileType, const QUrl &url,
                     const QDateTime &uploadedAt, QObject *parent = nullptr);

    const QUuid &id() const noexcept { return m_id; }
    const QString &fileName() const noexcept { return m_fileName; }
    qint64 fileSize() const noexcept { return m_fileSize; }
    const QString &fileType() const noexcept { return m_fileType; }
    const QUrl &url() const noexcept { return m_url; }
    const QDateTime &uploadedAt() const noexcept { return m_uploadedAt; }

    double uploadProgress() const noexcept { return m_uploadProgress; }
    void setUploadProgress(double progress);
    UploadStatus uploadStatus() const noexcept { return m_uploadStatus; }
    void setUploadStatus(UploadStatus status);
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);

    // The card's pictogram (a SymbolIcon name) and its tint, chosen from the
    // file type without regard to letter case.
    QString iconName() const;
    QColor iconColor() const;
    // Whether the file type is one of the image types the composer takes.
    bool isImage() const;

    // The image types, lower case: the only files the composer attaches.
    static const QStringList &imageFileTypes();

Q_SIGNALS:
    void uploadProgressChanged();
    void uploadStatusChanged();
    void errorMessageChanged();

private:
    const QUuid m_id;
    const QString m_fileName;
    const qint64 m_fileSize;
    const QString m_fileType;
    const QUrl m_url;
    const QDateTime m_uploadedAt;
    double m_uploadProgress = 0.0;
    UploadStatus m_uploadStatus = UploadStatus::pending;
    std::optional<QString> m_errorMessage;
};
