#include "Features/Chat/Views/LoadingSpinner.h"

#include "AppState/AppState.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

// The grey label with a white shine sweeping across it every two seconds.
class CookingLabel : public QWidget
{
public:
    explicit CookingLabel(QWidget *parent)
        : QWidget(parent)
        , m_sweep(new QVariantAnimation(this))
    {
        QFont small = font();
        small.setPixelSize(12);
        setFont(small);
        m_sweep->setStartValue(-150.0);
        m_sweep->setEndValue(150.0);
        m_sweep->setDuration(2000);
        m_sweep->setLoopCount(-1);
        connect(m_sweep, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

    const QString &text() const noexcept { return m_text; }
    void setText(const QString &text)
    {
        if (m_text == text)
            return;
        m_text = text;
        updateGeometry();
        update();
    }
    void setAnimating(bool animating)
    {
        if (animating)
            m_sweep->start();
        else
            m_sweep->stop();
        update();
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_text) + 2, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);

        const qreal offset = m_sweep->state() == QAbstractAnimation::Running ? m_sweep->currentValue().toReal()
                                                                              : -150.0;
        const qreal bandLeft = (width() - 50) / 2.0 + offset;
        QLinearGradient band(bandLeft, 0, bandLeft + 50, 0);
        band.setColorAt(0, QColor(255, 255, 255, 0));
        band.setColorAt(0.5, QColor(255, 255, 255, 255));
        band.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setClipRect(QRectF(bandLeft, 0, 50, height()));
        painter.setPen(QPen(QBrush(band), 1));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
    QVariantAnimation *m_sweep;
};

LoadingSpinner::LoadingSpinner(AppState &store, QWidget *parent)
    : LoadingSpinner(store, [] { return QDateTime::currentDateTimeUtc(); }, parent)
{
}

LoadingSpinner::LoadingSpinner(AppState &store, Clock clock, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clock(std::move(clock))
    , m_pulse(new QVariantAnimation(this))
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

    // The hat breathes between 1.0 and 1.1 once a second.
    m_pulse->setStartValue(0.0);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setEndValue(0.0);
    m_pulse->setDuration(2000);
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    m_pulse->setLoopCount(-1);
    const auto drawHat = [this](const QVariant &phase) {
        const int side = int(std::lround(16 * (1.0 + 0.1 * phase.toReal())));
        m_hat->setPixmap(SymbolIcon::pixmap(QStringLiteral("chef_hat"), QColor(255, 255, 255, 217), side,
                                             devicePixelRatioF()));
    };
    connect(m_pulse, &QVariantAnimation::valueChanged, this, drawHat);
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
    if (animating)
        m_pulse->start();
    else
        m_pulse->stop();
    m_label->setAnimating(animating);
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
