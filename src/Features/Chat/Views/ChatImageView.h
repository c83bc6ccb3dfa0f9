#pragma once

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QNetworkReply;
class QVariantAnimation;

// One picture attached to a message: a grey placeholder with a turning
// progress ring while it loads (and when loading fails), then the picture
// filling a box of at most 220 × 220 with rounded corners.
class ChatImageView : public QWidget
{
    Q_OBJECT

public:
    // `url` must already have passed the chat's image policy.
    explicit ChatImageView(QUrl url, QWidget *parent = nullptr);
    ~ChatImageView() override;

    bool hasImage() const noexcept { return !m_image.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadRemote();
    void loadLocalFile();
    void showImage(const QImage &image);

    const QUrl m_url;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    QVariantAnimation *m_spinner = nullptr;
};
