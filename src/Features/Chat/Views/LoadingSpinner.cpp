#include "Features/Chat/Views/LoadingSpinner.h"

#include "AppState/AppState.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <utility>

// The grey label with a white shine sweeping across it every two seconds.
// The text is laid out once per change into two images, grey and white;
// a frame blits them, and only the strip the shine leaves and enters is
// repainted.
class CookingLabel : public QWidget
{
public:
    static constexpr qreal bandWidth = 50.0;
    static constexpr qreal sweepFrom = -150.0;

    explicit CookingLabel(QWidget *parent)
        : QWidget(parent)
    {
        QFont small = font();
        small.setPixelSize(12);
        setFont(small);
    }

    const QString &text() const noexcept { return m_text; }
    void setText(const QString &text)
    {
        if (m_text == text)
            return;
        m_text = text;
        const int width = fontMetrics().horizontalAdvance(m_text);
        m_images = {};
        // The seconds tick: most new texts take the same width.
        if (std::exchange(m_textWidth, width) != width)
            updateGeometry();
        update();
    }
    // Where the shine is, from sweepFrom to -sweepFrom; repaints only the
    // strip it left and the one it entered.
    void setBandOffset(qreal offset)
    {
        if (offset == m_offset)
            return;
        const QRect before = bandRect(m_offset);
        m_offset = offset;
        const QRect after = bandRect(m_offset);
        // Only where the text is: the band spends part of its sweep beside it.
        const QRect dirty = (before | after) & textArea();
        if (!dirty.isEmpty())
            update(dirty);
    }

    // Whether the shine at `offset` lies over the text.
    bool bandTouchesText(qreal offset) const { return bandRect(offset).intersects(textArea()); }

    QSize sizeHint() const override
    {
        return {m_textWidth + 2, fontMetrics().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_images = {};
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
            m_textWidth = fontMetrics().horizontalAdvance(m_text);
            m_images = {};
            updateGeometry();
            update();
        }
    }

    void paintEvent(QPaintEvent *event) override
    {
        ensureImages();
        QPainter painter(this);
        const QRect dirty = event->rect();
        painter.drawImage(dirty, m_images.grey, scaledRect(dirty));

        const QRect band = bandRect(m_offset) & dirty;
        if (band.isEmpty())
            return;
        // The white text under a horizontal fade, in a strip the band's size.
        const qreal ratio = m_images.white.devicePixelRatio();
        QImage &shine = m_images.strip;
        if (shine.size() != band.size() * ratio) {
            shine = QImage(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            shine.setDevicePixelRatio(ratio);
        }
        shine.fill(Qt::transparent);
        QPainter strip(&shine);
        strip.drawImage(QRect(QPoint(0, 0), band.size()), m_images.white, scaledRect(band));
        const qreal left = bandLeft(m_offset) - band.left();
        QLinearGradient fade(left, 0, left + bandWidth, 0);
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        fade.setColorAt(0.5, QColor(0, 0, 0, 255));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        strip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        strip.fillRect(QRect(QPoint(0, 0), band.size()), fade);
        strip.end();
        painter.drawImage(band.topLeft(), shine);
    }

private:
    struct Images
    {
        QImage grey;
        QImage white;
        QImage strip; // the shine's buffer, reused from frame to frame
    };

    QRect textArea() const { return {0, 0, std::min(width(), m_textWidth + 2), height()}; }
    qreal bandLeft(qreal offset) const { return (width() - bandWidth) / 2.0 + offset; }
    QRect bandRect(qreal offset) const
    {
        return QRectF(bandLeft(offset), 0, bandWidth, height()).toAlignedRect() & rect();
    }
    QRect scaledRect(const QRect &area) const
    {
        const qreal ratio = m_images.grey.devicePixelRatio();
        return QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect();
    }

    void ensureImages()
    {
        if (!m_images.grey.isNull() || size().isEmpty())
            return;
        const qreal ratio = devicePixelRatioF();
        const auto draw = [&](const QColor &colour) {
            QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setFont(font());
            painter.setPen(colour);
            painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
            return image;
        };
        m_images.grey = draw(palette().color(QPalette::PlaceholderText));
        m_images.white = draw(Qt::white);
    }

    QString m_text;
    int m_textWidth = 0; // laid out once per text, not per frame
    qreal m_offset = sweepFrom;
    Images m_images;
};

LoadingSpinner::LoadingSpinner(AppState &store, QWidget *parent)
    : LoadingSpinner(store, [] { return QDateTime::currentDateTimeUtc(); }, parent)
{
}

LoadingSpinner::LoadingSpinner(AppState &store, Clock clock, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clock(std::move(clock))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_hat = new QLabel(this);
    m_hat->setFixedSize(18, 18);
    m_hat->setAlignment(Qt::AlignCenter);
    row->addWidget(m_hat);
    m_label = new CookingLabel(this);
    m_label->setObjectName(QStringLiteral("cookingLabel"));
    row->addWidget(m_label);
    row->addStretch(1);

    // One frame clock drives the hat and the shine, at a rate the eye takes
    // as smooth for motions this soft (the display's own rate cost a tenth
    // of a core), and only while something moves.
    m_frames.setSingleShot(true);
    connect(&m_frames, &QTimer::timeout, this, &LoadingSpinner::drawFrame);
    drawHat(0.0);

    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &LoadingSpinner::tick);
    connect(&m_store, &AppState::isProcessingChanged, this, [this] {
        if (m_store.isProcessing())
            startTimer();
        else
            stopTimer();
    });
    m_label->setText(labelText(m_elapsedTime));
}

QString LoadingSpinner::elapsedText(double seconds)
{
    const auto whole = qint64(std::trunc(seconds));
    if (seconds < 60)
        return QStringLiteral("%1s").arg(whole);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

QString LoadingSpinner::labelText(const QString &elapsed)
{
    if (elapsed.isEmpty())
        return QStringLiteral("Kestrin is cooking...");
    return QStringLiteral("Kestrin is cooking (%1)...").arg(elapsed);
}

QString LoadingSpinner::text() const
{
    return m_label->text();
}

void LoadingSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setAnimating(true);
    startTimer();
}

void LoadingSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    setAnimating(false);
    stopTimer();
}

void LoadingSpinner::setAnimating(bool animating)
{
    if (animating) {
        m_animationClock.start();
        m_frames.start(0);
    } else {
        m_frames.stop();
        drawHat(0.0);
    }
    m_label->setBandOffset(CookingLabel::sweepFrom);
}

// Both loop every two seconds: the shine sweeps at an even pace, the hat
// breathes in and out, eased.
qreal LoadingSpinner::progressAt(qint64 ms)
{
    return qreal(ms % cycleMs) / cycleMs;
}

qreal LoadingSpinner::bandOffsetAt(qint64 ms)
{
    return CookingLabel::sweepFrom * (1.0 - 2.0 * progressAt(ms));
}

qreal LoadingSpinner::hatPhaseAt(qint64 ms)
{
    const qreal eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(progressAt(ms));
    return 1.0 - std::abs(2.0 * eased - 1.0);
}

int LoadingSpinner::hatSideFor(qreal phase)
{
    return int(std::lround(16 * (1.0 + 0.1 * phase)));
}

void LoadingSpinner::drawFrame()
{
    const qint64 now = m_animationClock.elapsed();
    m_label->setBandOffset(bandOffsetAt(now));
    drawHat(hatPhaseAt(now));
    // Each frame wakes the process: while the shine is beside the text and
    // the hat keeps its size nothing changes, so sleep until something does.
    qint64 next = now + frameIntervalMs;
    while (next < now + cycleMs && !m_label->bandTouchesText(bandOffsetAt(next))
           && hatSideFor(hatPhaseAt(next)) == m_hatSide)
        next += frameIntervalMs;
    m_frames.start(int(next - now));
}

// The hat breathes between 1.0 and 1.1 of its size; it takes three sizes
// over a breath: each is drawn once, and the label is touched only when the
// size moves on.
void LoadingSpinner::drawHat(qreal phase)
{
    const int side = hatSideFor(phase);
    if (side == m_hatSide)
        return;
    m_hatSide = side;
    QPixmap &drawn = m_hatPixmaps[side];
    if (drawn.isNull())
        drawn = SymbolIcon::pixmap(QStringLiteral("chef_hat"), QColor(255, 255, 255, 217), side, devicePixelRatioF());
    m_hat->setPixmap(drawn);
}

void LoadingSpinner::startTimer()
{
    stopTimer();
    m_timer.start();
}

void LoadingSpinner::stopTimer()
{
    m_timer.stop();
    m_elapsedTime.clear();
    m_label->setText(labelText(m_elapsedTime));
}

void LoadingSpinner::tick()
{
    const std::optional<QDateTime> &start = m_store.processingStartTime();
    if (!start)
        return;
    // A start stamped a little in the future (clock skew) reads as zero.
    const double seconds = std::max(0.0, double(start->msecsTo(m_clock())) / 1000.0);
    m_elapsedTime = elapsedText(seconds);
    m_label->setText(labelText(m_elapsedTime));
}
