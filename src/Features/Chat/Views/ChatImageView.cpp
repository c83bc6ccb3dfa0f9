#include "Features/Chat/Views/ChatImageView.h"

#include "Platform/Network/UrlSession.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr QSize placeholderSize(160, 120);
constexpr int maximumSide = 220;
constexpr qreal cornerRadius = 8;
constexpr qint64 maximumImageBytes = 20 * 1024 * 1024;
} // namespace

ChatImageView::ChatImageView(QUrl url, QWidget *parent)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_spinner(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spinner->setStartValue(0);
    m_spinner->setEndValue(360);
    m_spinner->setDuration(1000);
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_spinner->start();

    if (m_url.isLocalFile())
        loadLocalFile();
    else
        loadRemote();
}

ChatImageView::~ChatImageView()
{
    // A bubble that leaves the screen ends its download.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QSize ChatImageView::sizeHint() const
{
    if (m_image.isNull())
        return placeholderSize;
    // Fill the box: the shorter side reaches 220 and the rest is cut off.
    const QSize scaled = m_image.size().scaled(maximumSide, maximumSide, Qt::KeepAspectRatioByExpanding);
    return scaled.boundedTo(QSize(maximumSide, maximumSide));
}

void ChatImageView::loadRemote()
{
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60'000);
    // The program's shared network access.
    QNetworkReply *reply = UrlSession::managerForThisThread().get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumImageBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return; // the placeholder stays
        showImage(QImage::fromData(reply->readAll()));
    });
}

void ChatImageView::loadLocalFile()
{
    // Decoding can take a while for a large photo; keep it off the GUI thread.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        showImage(watcher->result());
        watcher->deleteLater();
    });
    const QString path = m_url.toLocalFile();
    watcher->setFuture(QtConcurrent::run([path] { return QImage(path); }));
}

void ChatImageView::showImage(const QImage &image)
{
    if (image.isNull())
        return;
    m_image = image;
    m_spinner->stop();
    updateGeometry();
    update();
}

void ChatImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);

    if (!m_image.isNull()) {
        painter.setClipPath(clip);
        const QSize filled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled);
        painter.drawImage(target, m_image);
        return;
    }

    QColor grey(Qt::gray);
    grey.setAlphaF(0.2f);
    painter.fillPath(clip, grey);
    painter.setPen(QPen(QColor(255, 255, 255, 140), 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
    painter.drawArc(ring, -m_spinner->currentValue().toInt() * 16, 270 * 16);
}
