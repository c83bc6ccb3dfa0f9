/*
 * Draws the connection dot and keeps it in step with the event bus. On show it subscribes to
 * connectionStatusChanged through a queued connection and asks the bus for its current status on
 * the next turn of the event loop. On hide it drops the subscription. Each status it receives sets
 * the colour, the tooltip and whether the looping breath animation runs. The animation only
 * triggers repaints, and paintEvent reads its current value to grow the dot up to 1.2 times its
 * size and fade the fill.
 */
#include "Features/Chat/Views/ConnectionStatusDot.h"

#include "API/Backend/SSE/EventBus.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr qreal dotSide = 8;
constexpr qreal largestScale = 1.2;
} // namespace

// Uses the program-wide bus; the second constructor lets a caller supply a different bus.
ConnectionStatusDot::ConnectionStatusDot(QWidget *parent)
    : ConnectionStatusDot(EventBus::shared(), parent)
{
}

ConnectionStatusDot::ConnectionStatusDot(EventBus &bus, QWidget *parent)
    : QWidget(parent)
    , m_bus(bus)
    , m_breath(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One breath: out for a second, back for a second.
    m_breath->setStartValue(0.0);
    m_breath->setKeyValueAt(0.5, 1.0);
    m_breath->setEndValue(0.0);
    m_breath->setDuration(2000);
    m_breath->setEasingCurve(QEasingCurve::InOutQuad);
    // A loop count of -1 repeats until receive stops the animation for a status that does not
    // pulse.
    m_breath->setLoopCount(-1);
    // The qOverload picks the no-argument update among QWidget's overloads. Each frame only asks
    // for a repaint, and paintEvent reads the animation's value back.
    connect(m_breath, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The status starts as disconnected, so the tooltip reads "Disconnected" until the first
    // status arrives.
    setToolTip(tooltipFor(m_connectionStatus));
}

QColor ConnectionStatusDot::colorFor(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::connected:
        return QColor(52, 199, 89);
    case ConnectionStatus::connecting:
    case ConnectionStatus::reconnecting:
        return QColor(255, 204, 0);
    case ConnectionStatus::disconnected:
        break;
    }
    // Disconnected, and any value the switch does not list, falls through to red.
    return QColor(255, 59, 48);
}

QString ConnectionStatusDot::tooltipFor(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::connected:
        return QStringLiteral("Connected");
    case ConnectionStatus::connecting:
        return QStringLiteral("Connecting...");
    case ConnectionStatus::reconnecting:
        return QStringLiteral("Reconnecting...");
    case ConnectionStatus::disconnected:
        break;
    }
    return QStringLiteral("Disconnected");
}

bool ConnectionStatusDot::pulses(ConnectionStatus status)
{
    return status == ConnectionStatus::connecting || status == ConnectionStatus::reconnecting;
}

QSize ConnectionStatusDot::sizeHint() const
{
    // Leaves room for the dot at its largest: ceil(8 × 1.2) = ceil(9.6) = 10, plus a pixel on each
    // side, gives a 12 × 12 widget.
    const int side = int(std::ceil(dotSide * largestScale)) + 2;
    return {side, side};
}

void ConnectionStatusDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A second show without a hide in between does not connect twice.
    if (m_subscription)
        return;
    m_subscription = connect(&m_bus, &EventBus::connectionStatusChanged, this, &ConnectionStatusDot::receive,
                             Qt::QueuedConnection);
    // The current value comes first, on the next turn of the event loop.
    QTimer::singleShot(0, this, [this] {
        // If the widget was hidden before this ran, the subscription is already cleared, so no
        // status is read into a hidden dot.
        if (m_subscription)
            receive(m_bus.connectionStatus());
    });
}

void ConnectionStatusDot::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Changes made while hidden are missed; the next show reads the current status again.
    disconnect(m_subscription);
    m_subscription = {};
}

void ConnectionStatusDot::receive(ConnectionStatus status)
{
    m_connectionStatus = status;
    m_isPulsing = pulses(status);
    setToolTip(tooltipFor(status));
    if (m_isPulsing)
        m_breath->start();
    else
        m_breath->stop();
    update();
}

void ConnectionStatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses 0 when not pulsing, so a stopped animation's last value never shrinks or fades a steady
    // dot.
    const qreal phase = m_isPulsing ? m_breath->currentValue().toReal() : 0.0;
    // For example, phase 0.5 gives scale 1.1, a side of 8.8 and a fill alpha of 1 − 0.2 = 0.8; the
    // ring always stays at 0.3.
    const qreal scale = 1.0 + (largestScale - 1.0) * phase;
    const qreal side = dotSide * scale;
    const QRectF dot(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);

    QColor fill = colorFor(m_connectionStatus);
    fill.setAlphaF(float(1.0 - 0.4 * phase));
    QColor ring = colorFor(m_connectionStatus);
    ring.setAlphaF(0.3f);
    painter.setBrush(fill);
    painter.setPen(QPen(ring, 1));
    painter.drawEllipse(dot);
}
