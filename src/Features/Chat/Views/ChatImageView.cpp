#include "Features/Chat/Views/ChatImageView.h"

#include "Foundation/Logging/Logger.h"
#include "Platform/ImageDecoding/ScaledPictureReader.h"
#include "Platform/Network/UrlSession.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>


#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr QSize placeholderSize(160, 120);
constexpr int maximumSide = 220;
constexpr qreal cornerRadius = 8;
constexpr qint64 maximumImageBytes = 20 * 1024 * 1024;
} // namespace

ChatImageView::ChatImageView(QUrl url, QWidget *parent, std::chrono::milliseconds loadTimeout)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_spinner(new QVariantAnimation(this))
    , m_loadTimer(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(fileName());
    // No answer in time counts as a failure: the ring must not turn forever.
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer, &QTimer::timeout, this, [this] {
        if (m_reply) {
            disconnect(m_reply, nullptr, this, nullptr);
            m_reply->abort();
            m_reply->deleteLater();
        }
        showFailure(QStringLiteral("timed out"));
    });
    m_loadTimer->start(loadTimeout);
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
    // The program's shared network access.
    QNetworkReply *reply = UrlSession::managerForThisThread().get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumImageBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            // The error text repeats the address; the status or code is enough.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            showFailure(status.isValid() ? QStringLiteral("HTTP %1").arg(status.toInt())
                                         : QStringLiteral("network error %1").arg(int(reply->error())));
            return;
        }
        QBuffer body;
        body.setData(reply->readAll());
        showImage(decodeForDisplay(body));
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
    watcher->setFuture(QtConcurrent::run([path] {
        QFile file;
        return openPictureFile(path, file) ? decodeForDisplay(file) : QImage();
    }));
}

bool ChatImageView::openPictureFile(const QString &path, QFile &file)
{
    // Opened without blocking, and only a plain file is read: a FIFO left
    // where the picture was would otherwise hold the reading worker for good.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

QImage ChatImageView::decodeForDisplay(QIODevice &source)
{
    // Never more pixels than the box shows on a 2x screen: a 100 MB photo
    // must not take its full size in memory for a 220-point picture.
    return ScaledPictureReader::read(source, 2 * maximumSide);
}

QString ChatImageView::fileName() const
{
    if (!m_fileName.isEmpty())
        return m_fileName;
    const QString name = QFileInfo(m_url.path()).fileName();
    return name.isEmpty() ? QStringLiteral("picture") : name;
}

void ChatImageView::setFileName(const QString &name)
{
    m_fileName = name;
    setToolTip(fileName());
    update();
}

void ChatImageView::showImage(const QImage &image)
{
    if (m_failed)
        return; // came after the time-out: the failure stands
    if (image.isNull()) {
        showFailure(QStringLiteral("not a readable picture"));
        return;
    }
    m_loadTimer->stop();
    m_image = image;
    m_spinner->stop();
    updateGeometry();
    update();
}

void ChatImageView::showFailure(const QString &reason)
{
    if (m_failed || !m_image.isNull())
        return;
    // The address may carry a signed token: only the file name is logged.
    KLOG_WARNING(Chat, QStringLiteral("Picture %1 could not be loaded: %2").arg(fileName(), reason));
    m_failed = true;
    m_loadTimer->stop();
    m_spinner->stop();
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
    if (m_failed) {
        paintFailure(painter);
        return;
    }
    painter.setPen(QPen(QColor(255, 255, 255, 140), 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
    painter.drawArc(ring, -m_spinner->currentValue().toInt() * 16, 270 * 16);
}

// A picture frame with a mountain, split by a jagged crack, and the file
// name under it.
void ChatImageView::paintFailure(QPainter &painter)
{
    const QColor ink(255, 255, 255, 160);
    const QRectF frame(width() / 2.0 - 18, height() / 2.0 - 30, 36, 28);
    painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 3, 3);
    QPainterPath hills;
    hills.moveTo(frame.left() + 4, frame.bottom() - 4);
    hills.lineTo(frame.left() + 13, frame.top() + 12);
    hills.lineTo(frame.left() + 20, frame.bottom() - 9);
    hills.lineTo(frame.left() + 25, frame.top() + 15);
    hills.lineTo(frame.right() - 4, frame.bottom() - 4);
    painter.drawPath(hills);
    QPainterPath crack;
    crack.moveTo(frame.center().x() + 2, frame.top() - 3);
    crack.lineTo(frame.center().x() - 4, frame.top() + 9);
    crack.lineTo(frame.center().x() + 4, frame.top() + 17);
    crack.lineTo(frame.center().x() - 2, frame.bottom() + 3);
    painter.setPen(QPen(QColor(255, 69, 58, 220), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(crack);

    QFont small = font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    painter.setFont(small);
    painter.setPen(ink);
    const QRect nameBox(6, int(frame.bottom()) + 8, width() - 12, painter.fontMetrics().height());
    painter.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(fileName(), Qt::ElideMiddle, nameBox.width()));
}
