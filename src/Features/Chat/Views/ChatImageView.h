#pragma once

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>

class QFile;
class QIODevice;
class QNetworkReply;
class QPainter;
class QTimer;
class QVariantAnimation;

// One picture attached to a message: a grey placeholder with a turning
// progress ring while it loads, then the picture filling a box of at most
// 220 × 220 with rounded corners. A picture that cannot be loaded (an
// error, an unreadable file, or no answer within the time-out) shows a
// broken-picture mark with its file name instead.
class ChatImageView : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultLoadTimeout{30'000};

    // `url` must already have passed the chat's image policy.
    explicit ChatImageView(QUrl url, QWidget *parent = nullptr,
                           std::chrono::milliseconds loadTimeout = defaultLoadTimeout);
    ~ChatImageView() override;

    bool hasImage() const noexcept { return !m_image.isNull(); }
    bool hasFailed() const noexcept { return m_failed; }
    bool isLoading() const noexcept { return m_image.isNull() && !m_failed; }
    // The name shown under the broken-picture mark and as the tooltip: the
    // one given, else the last part of the address.
    QString fileName() const;
    void setFileName(const QString &name);
    QSize sizeHint() const override;
    // The picture in `source`, decoded at most at the size the box shows
    // (its shorter side 440 pixels); null when unreadable.
    static QImage decodeForDisplay(QIODevice &source);
    // Opens `path` into `file` when it is a plain file, without ever waiting
    // on it; false otherwise.
    static bool openPictureFile(const QString &path, QFile &file);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadRemote();
    void loadLocalFile();
    void showImage(const QImage &image);
    void showFailure(const QString &reason);
    void paintFailure(QPainter &painter);

    const QUrl m_url;
    QString m_fileName;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    QVariantAnimation *m_spinner = nullptr;
    QTimer *m_loadTimer = nullptr;
    bool m_failed = false;
};
