/*
 * Shows a picture cut to a circle, fetched over http(s) by a coroutine and decoded on a worker
 * thread. setAddress raises a generation counter, clears the current picture, checks the address,
 * may add a "v" query item, shows the spinner and starts download. download sends the request,
 * decodes a 2xx body through QtConcurrent and passes the result to finishLoading, which drops it
 * if a newer generation exists. paintEvent draws the loaded picture, else the default one, and
 * adds a darkened pencil overlay while hovered in edit mode. Clicks and Return, Enter or Space
 * emit clicked only while editable.
 */
#include "Features/Settings/Views/ProfilePictureView.h"

#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Config/ImageAssets.h"
#include "Platform/ImageDecoding/ScaledPictureReader.h"
#include "Platform/Network/HttpRequest.h"
#include "Platform/Network/HttpResponse.h"
#include "Platform/Network/TransportError.h"
#include "Platform/Network/UrlSession.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// A profile picture is a photo of a few hundred KB; the limits keep a wrong
// address from costing memory or time.
constexpr qint64 largestDownload = 8 * 1024 * 1024;
// Used both as the whole-request timeout and as the transfer timeout.
constexpr int transferTimeoutMs = 15'000;
// Either side above 8192 rejects the picture before any pixel is decoded.
constexpr int largestDeclaredSide = 8192;

// Checks the declared size first, so a huge picture is never decoded; then
// reads it at the size the circle shows, turned as its orientation tag says.
std::optional<QImage> decodePicture(const QByteArray &bytes, int side)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only the header is read here, to learn the declared size.
    const QSize declared = QImageReader(&buffer).size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > largestDeclaredSide
        || declared.height() > largestDeclaredSide)
        return std::nullopt;
    // The size probe moved the buffer's position, so the full read must start from the first byte
    // again.
    buffer.seek(0);
    QImage image = ScaledPictureReader::read(buffer, side);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

ProfilePictureView::ProfilePictureView(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_spinner(new ProgressSpinner(1.0, this))
    , m_default(ImageAssets::defaultProfileImage())
{
    setObjectName(u"profilePicture"_s);
    setFixedSize(side, side);
    m_spinner->setObjectName(u"profilePictureSpinner"_s);
    m_spinner->adjustSize();
    // Centres the spinner: with side 120 and a 20-pixel spinner it sits at (50, 50).
    m_spinner->move((side - m_spinner->width()) / 2, (side - m_spinner->height()) / 2);
    m_spinner->hide();
}

void ProfilePictureView::setAddress(const std::optional<QString> &address, int revision)
{
    // The generation is taken before anything else, so any download still running for an older
    // address is dropped in finishLoading.
    const quint64 generation = ++m_generation;
    // Cleared at once, so the default picture shows and requestedUrl is empty until this address
    // loads.
    m_picture = QImage();
    m_requestedUrl = QUrl();
    // A missing address becomes an empty string, which gives an invalid URL and so fails the check
    // below.
    QUrl url(address.value_or(QString()), QUrl::StrictMode);
    const bool usable = address && !address->isEmpty() && url.isValid()
                        && (url.scheme() == u"http"_s || url.scheme() == u"https"_s) && !url.host().isEmpty();
    // No download starts and loadFinished is not emitted on this path.
    if (!usable) {
        setLoading(false);
        update();
        return;
    }
    // Any existing "v" is removed first, so revision 3 turns a query of v=1 into v=3 instead of
    // carrying two "v" items.
    if (revision > 0) {
        QUrlQuery query(url);
        query.removeAllQueryItems(u"v"_s);
        query.addQueryItem(u"v"_s, QString::number(revision));
        url.setQuery(query);
    }
    m_requestedUrl = url;
    setLoading(true);
    update();
    // The widget goes to download as a QPointer, so the coroutine can see whether the widget was
    // destroyed while it waited.
    download(QPointer<ProfilePictureView>(this), url, generation);
}

void ProfilePictureView::setEditable(bool editable)
{
    m_editable = editable;
    setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(editable ? tr("Change picture") : QString());
    // A control in edit mode, so that the keyboard can open the photo sheet too.
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    setProperty("focusRingRadius", -1);
    setAccessibleName(editable ? tr("Change picture") : QString());
    // Out of edit mode the widget takes no focus, so the keyboard moves on to the next control.
    if (!editable && hasFocus())
        focusNextChild();
    update();
}

QCoro::Task<> ProfilePictureView::download(QPointer<ProfilePictureView> self, QUrl url, quint64 generation)
{
    // Decodes at least twice the circle's size: side 120 gives 240 at ratio 1 and 360 at ratio 3.
    // Here self is still valid, because nothing has been awaited yet.
    const int side = int(self->m_side * std::max<qreal>(2.0, self->devicePixelRatioF()));
    HttpRequest request;
    request.url = url;
    request.timeoutMs = transferTimeoutMs;
    request.transferTimeoutMs = transferTimeoutMs;
    request.maxResponseBytes = largestDownload;
    const UrlSession session;

    std::optional<QImage> picture;
    try {
        QCoro::Task<HttpResponse> sending = session.send(std::move(request));
        const HttpResponse response = co_await std::move(sending);
        // The widget may have been destroyed while the request ran.
        if (!self)
            co_return;
        // Any other status leaves picture empty, so the default picture shows.
        if (response.statusCode >= 200 && response.statusCode < 300) {
            // Decoding runs on the thread pool, keeping the UI thread free.
            QFuture<std::optional<QImage>> decoding = QtConcurrent::run(decodePicture, response.body, side);
            picture = co_await std::move(decoding);
        }
    } catch (const TransportError &error) {
        KLOG_DEBUG(UI, u"Profile picture not loaded: "_s + QString::number(int(error.code())));
    } catch (const std::exception &) {
    }
    // Checked again, because the decode was awaited too.
    if (!self)
        co_return;
    if (!picture)
        KLOG_WARNING(UI, u"Failed to load the profile picture; showing the default one"_s);
    // Called even after a failure, so the spinner stops and loadFinished is emitted.
    self->finishLoading(std::move(picture), generation);
}

void ProfilePictureView::finishLoading(std::optional<QImage> picture, quint64 generation)
{
    // A newer address has been set meanwhile.
    if (generation != m_generation)
        return;
    // A failed load becomes a null image, which paintEvent replaces with the default picture.
    m_picture = picture.value_or(QImage());
    setLoading(false);
    update();
    // Emitted only for the newest address, after the repaint has been scheduled.
    Q_EMIT loadFinished();
}

void ProfilePictureView::setLoading(bool loading)
{
    m_loading = loading;
    // The spinner is a child widget: while loading, paintEvent draws no image and only the spinner
    // shows.
    m_spinner->setVisible(loading);
}

void ProfilePictureView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Inset by half a pixel, so the antialiased edge stays inside the widget: side 120 gives a
    // circle from 0.5 to 119.5.
    const QRectF circle(0.5, 0.5, m_side - 1.0, m_side - 1.0);
    QPainterPath clip;
    clip.addEllipse(circle);

    if (!m_loading) {
        const QImage &image = m_picture.isNull() ? m_default : m_picture;
        if (!image.isNull()) {
            // Aspect kept, overflow clipped: the image covers the circle.
            const QSizeF covered = QSizeF(image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
            // A 200×100 image in this 119-pixel circle scales to 238×119, centred on (60, 60), so
            // it starts at x = -59 and the clip cuts off both sides.
            const QRectF target(circle.center() - QPointF(covered.width() / 2, covered.height() / 2), covered);
            painter.save();
            painter.setClipPath(clip);
            painter.drawImage(target, image);
            painter.restore();
        }
    }
    if (m_editable && m_hovered) {
        painter.fillPath(clip, QColor(0, 0, 0, 110));
        // The pencil takes a quarter of the side: 30 pixels at (45, 45) for side 120.
        const int iconSide = m_side / 4;
        painter.drawPixmap(QPoint((m_side - iconSide) / 2, (m_side - iconSide) / 2),
                           SymbolIcon::pixmap(u"pencil"_s, Qt::white, iconSide, devicePixelRatioF()));
    }
}

void ProfilePictureView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the widget does not count, so pressing and then dragging off cancels the
    // click.
    if (m_editable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

void ProfilePictureView::keyPressEvent(QKeyEvent *event)
{
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Auto-repeat is ignored, so holding the key down emits clicked only once.
    if (m_editable && press && !event->isAutoRepeat()) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProfilePictureView::enterEvent(QEnterEvent *event)
{
    // The hover flag drives the edit overlay in paintEvent.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ProfilePictureView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}
