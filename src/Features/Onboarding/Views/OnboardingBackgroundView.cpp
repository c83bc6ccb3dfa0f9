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

// Darkens the lower part of the backdrop so that white text stays legible.
class GradientLayer : public QWidget
{
public:
    explicit GradientLayer(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0.0, kGradientTop);
        gradient.setColorAt(1.0, kGradientBottom);
        painter.fillRect(rect(), gradient);
    }
};

// Scales `image` to cover `area`, centred, cropping what overflows.
QRectF coverRect(const QSizeF &image, const QRectF &area)
{
    const qreal scale = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF drawn = image * scale;
    return QRectF(area.center().x() - drawn.width() / 2, area.center().y() - drawn.height() / 2, drawn.width(),
                  drawn.height());
}

} // namespace

OnboardingBackgroundView::OnboardingBackgroundView(QWidget *content, QWidget *parent)
    : OnboardingBackgroundView(content, OnboardingResources::backgroundVideoPath(), parent)
{
}

OnboardingBackgroundView::OnboardingBackgroundView(QWidget *content, const QString &videoPath, QWidget *parent,
                                                   OneShotTimerFactory timers, VideoDecoderSource decoders)
    : QWidget(parent)
    , m_content(content)
{
    setObjectName(u"OnboardingBackgroundView"_s);
    m_gradient = new GradientLayer(this);
    if (!videoPath.isEmpty() && QFileInfo(videoPath).isFile()) {
        m_video = new VideoPlayerView(videoPath, this, std::move(timers), std::move(decoders));
        // The video draws the gradient into its frames itself; the layer
        // darkens the still until then.
        m_video->setOverlayGradient(kGradientTop, kGradientBottom);
        connect(m_video, &VideoPlayerView::playbackFailed, this, &OnboardingBackgroundView::showStill);
        connect(m_video, &VideoPlayerView::framePresented, this, [this] { videoFrameShown(true); });
        connect(m_video, &VideoPlayerView::frameDropped, this, [this] { videoFrameShown(false); });
    }
    if (m_content) {
        m_content->setParent(this);
        m_content->setAttribute(Qt::WA_TranslucentBackground);
    }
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
    m_gradient->show();
    update();
}

void OnboardingBackgroundView::videoFrameShown(bool shown)
{
    if (m_videoShown == shown)
        return;
    m_videoShown = shown;
    m_gradient->setVisible(!shown);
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
    m_gradient->setGeometry(rect());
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
        m_scaledStill = still.isNull() ? QPixmap() : QPixmap::fromImage(std::move(still));
    }
    if (m_scaledStill.isNull()) {
        painter.fillRect(rect(), QColor(28, 22, 26));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(coverRect(QSizeF(m_scaledStill.size()), rect()), m_scaledStill, QRectF(m_scaledStill.rect()));
}
