#include "Features/Onboarding/Views/OnboardingBackgroundView.h"

#include "Features/Onboarding/OnboardingResources.h"
#include "Features/Onboarding/Views/VideoPlayerView.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

const QColor kGradientTop = QColor::fromRgbF(0.14f, 0.12f, 0.10f, 0.0f);
const QColor kGradientBottom = QColor::fromRgbF(0.14f, 0.12f, 0.10f, 0.65f);

// Scales `image` to cover `area`, centred, cropping what overflows.
QRectF coverRect(const QSizeF &image, const QRectF &area)
{
    const qreal scale = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF drawn = image * scale;
    return QRectF(area.center().x() - drawn.width() / 2, area.center().y() - drawn.height() / 2, drawn.width(),
                  drawn.height());
}

// Darkens the lower part of the backdrop so that white text stays legible;
// from `top` to `bottom` in the coordinates it is painted in.
void paintGradient(QPainter &painter, const QRectF &area, qreal top, qreal bottom)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0.0, kGradientTop);
    gradient.setColorAt(1.0, kGradientBottom);
    painter.fillRect(area, gradient);
}

// `still` with the gradient the view shows over it drawn in, for a view of
// `view` pixels: the still is then drawn in one go. Scaling is linear, so
// the gradient lands where it would have been drawn over the view.
QPixmap stillWithGradient(QImage still, const QSize &view)
{
    const QRectF shown = coverRect(QSizeF(still.size()), QRectF(QPointF(), QSizeF(view)));
    const qreal scale = shown.height() / still.height();
    // A PNG may decode to a format a painter cannot draw on.
    if (still.format() != QImage::Format_ARGB32_Premultiplied)
        still.convertTo(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&still);
    paintGradient(painter, QRectF(still.rect()), -shown.top() / scale, (view.height() - shown.top()) / scale);
    painter.end();
    return QPixmap::fromImage(std::move(still));
}

} // namespace

OnboardingBackgroundView::OnboardingBackgroundView(QWidget *content, QWidget *parent)
    : OnboardingBackgroundView(content, OnboardingResources::backgroundVideoPath(), parent)
{
}

OnboardingBackgroundView::OnboardingBackgroundView(QWidget *content, const QString &videoPath, QWidget *parent,
                                                   OneShotTimerFactory timers, VideoDecoderSource decoders)
    : QWidget(parent)
{
    setObjectName(u"OnboardingBackgroundView"_s);
    // The still, the plain fill or the video covers every pixel: nothing
    // beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!videoPath.isEmpty() && QFileInfo(videoPath).isFile()) {
        m_video = new VideoPlayerView(videoPath, this, std::move(timers), std::move(decoders));
        // The video draws the gradient into its frames itself, as the still
        // has it drawn in.
        m_video->setOverlayGradient(kGradientTop, kGradientBottom);
        connect(m_video, &VideoPlayerView::playbackFailed, this, &OnboardingBackgroundView::showStill);
        connect(m_video, &VideoPlayerView::framePresented, this, [this] { videoFrameShown(true); });
        connect(m_video, &VideoPlayerView::frameDropped, this, [this] { videoFrameShown(false); });
    }
    if (content)
        setContent(content);
}

void OnboardingBackgroundView::setContent(QWidget *content)
{
    Q_ASSERT(!m_content && content);
    m_content = content;
    // Made with this view as parent, content is styled once; moved here
    // after it was polished, all of it is styled again.
    if (m_content->parentWidget() != this)
        m_content->setParent(this);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_content->setGeometry(rect());
    if (isVisible())
        m_content->show();
    updateGeometry();
}

OnboardingBackgroundView::~OnboardingBackgroundView()
{
    // The video view outlives this part of the object (QWidget deletes its
    // children later) and reports its dropped frame as it hides then.
    if (m_video)
        m_video->disconnect(this);
}

QSize OnboardingBackgroundView::sizeHint() const
{
    return m_content ? m_content->sizeHint() : QWidget::sizeHint();
}

QSize OnboardingBackgroundView::minimumSizeHint() const
{
    return m_content ? m_content->minimumSizeHint() : QWidget::minimumSizeHint();
}

void OnboardingBackgroundView::showStill()
{
    if (!m_video)
        return;
    m_video->hide();
    m_video->deleteLater();
    m_video = nullptr;
    update();
}

void OnboardingBackgroundView::videoFrameShown(bool shown)
{
    if (m_videoShown == shown)
        return;
    m_videoShown = shown;
    if (shown) { // not painted while the video plays
        m_scaledStill = QPixmap();
        m_stillSize = QSize();
    }
    update();
}

void OnboardingBackgroundView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_video)
        m_video->setGeometry(rect());
    if (m_content)
        m_content->setGeometry(rect());
}

void OnboardingBackgroundView::paintEvent(QPaintEvent *)
{
    if (!isShowingStill())
        return;
    QPainter painter(this);
    // Decoded small, once per size, and enlarged as it is drawn: the
    // content's own repaints (a spinner) redraw only the part under them.
    const QSize pixels = size() * devicePixelRatioF();
    if (m_stillSize != pixels) {
        m_stillSize = pixels;
        QImage still = OnboardingResources::backgroundImage(pixels);
        m_scaledStill = still.isNull() ? QPixmap() : stillWithGradient(std::move(still), pixels);
    }
    if (m_scaledStill.isNull()) {
        painter.fillRect(rect(), QColor(28, 22, 26));
        paintGradient(painter, rect(), 0, height());
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(coverRect(QSizeF(m_scaledStill.size()), rect()), m_scaledStill, QRectF(m_scaledStill.rect()));
}
