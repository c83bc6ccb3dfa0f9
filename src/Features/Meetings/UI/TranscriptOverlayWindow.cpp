/*
 * Builds the floating transcript panel as a frameless, always-on-top tool window that wraps one
 * content widget, starts at the bottom right of the primary screen and keeps its bottom edge fixed
 * when its height changes. m_pinnedBottom holds that edge. Moves and finished animations refresh
 * it through rememberBottom, while m_suppressPinnedUpdates freezes it during a programmatic resize
 * so the frames in between are not taken as the new edge. setHeightPreservingBottom works out the
 * target from the pinned edge and either sets it at once or animates to it. Left-button drags move
 * the window, and each show asks for the all-desktops hint.
 */
#include "Features/Meetings/UI/TranscriptOverlayWindow.h"

#include "Foundation/Logging/Logger.h"
#include "Platform/X11/X11Display.h"
#include "Platform/X11/X11DisplayFactory.h"
#include "UI/DesignSystem/VisualEffectView.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

// Delegates to the two-argument constructor with the process-wide display from
// X11DisplayFactory::shared().
TranscriptOverlayWindow::TranscriptOverlayWindow(QWidget *content)
    : TranscriptOverlayWindow(content, X11DisplayFactory::shared())
{
}

TranscriptOverlayWindow::TranscriptOverlayWindow(QWidget *content, X11Display &desktop)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_desktop(desktop)
    , m_resize(new QPropertyAnimation(this, "geometry", this))
{
    setObjectName(QStringLiteral("TranscriptOverlayWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Live Transcript"));
    VisualEffectView::prepareWindow(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel's height is the view's choice (kept about the bottom edge),
    // never the layout's: a layout would grow it downwards.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(content);
    // The content's focus widget (its focus proxy) takes the keys once the
    // user clicks into the panel; showing it takes nothing.
    content->setFocus(Qt::OtherFocusReason);

    // Example: with an available area from 0,0 to 1919,1079, x = 1920 - 400 - 20 = 1500 and y =
    // 1080 - 100 - 20 = 960. Without a primary screen the panel stays at the origin.
    QRect place(0, 0, initialWidth, initialHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        place.moveTo(available.right() + 1 - initialWidth - screenMargin,
                     available.bottom() + 1 - initialHeight - screenMargin);
    }
    setGeometry(place);
    // The pin is one row past the last pixel row: 960 + 100 = 1060 in the example above.
    m_pinnedBottom = place.bottom() + 1;

    m_resize->setDuration(resizeDurationMs);
    m_resize->setEasingCurve(QEasingCurve::InOutQuad);
    // Only at the end of an animation is the freeze lifted and the edge re-read, so intermediate
    // frames never move the pin.
    connect(m_resize, &QPropertyAnimation::finished, this, [this] {
        m_suppressPinnedUpdates = false;
        rememberBottom();
    });
}

void TranscriptOverlayWindow::setHeightPreservingBottom(int height, bool animated)
{
    // While an animation runs, its end value is where the panel is heading, so a second request
    // measures from there rather than from a frame mid-way.
    const QRect current = m_resize->state() == QAbstractAnimation::Running ? m_resize->endValue().toRect() : geometry();
    const int bottom = m_pinnedBottom.value_or(current.bottom() + 1);
    // This test comes before stop(), so asking for about the current height leaves a running
    // animation alone.
    if (std::abs(current.height() - height) <= 1)
        return;
    m_resize->stop();
    // Example: a bottom of 1060 and a height of 250 give a top of 810.
    const QRect target(current.x(), bottom - height, current.width(), height);
    // Set before setGeometry or start(), so the moveEvent and resizeEvent these cause neither
    // re-pin the edge nor move the window back.
    m_suppressPinnedUpdates = true;
    // A hidden panel is never animated: its geometry is set at once and the pin is restored to the
    // same bottom.
    if (!animated || !isVisible()) {
        setGeometry(target);
        m_suppressPinnedUpdates = false;
        m_pinnedBottom = bottom;
        return;
    }
    // The start is the real geometry, which after stop() may be a frame from the middle of the
    // previous animation.
    m_resize->setStartValue(geometry());
    m_resize->setEndValue(target);
    m_resize->start();
}

void TranscriptOverlayWindow::applyDesktopHints()
{
    // std::exchange sets the flag and returns its old value, so the log line below runs only on
    // the first failure.
    if (m_desktop.showOnAllDesktops(windowHandle()) || std::exchange(m_toldNoDesktopHints, true))
        return;
    const QString reason = m_desktop.isAvailable() ? QStringLiteral("the window manager has no such hint")
                                                   : m_desktop.unavailableReason();
    KLOG_INFO(Meeting, QStringLiteral("The transcript panel stays on the current desktop (%1)").arg(reason));
}

void TranscriptOverlayWindow::rememberBottom()
{
    if (!m_suppressPinnedUpdates)
        m_pinnedBottom = geometry().bottom() + 1;
}

void TranscriptOverlayWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    rememberBottom();
}

void TranscriptOverlayWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize from outside, such as the window manager, moves the window so that its bottom edge
    // lands back on the pin.
    if (!m_suppressPinnedUpdates && m_resize->state() != QAbstractAnimation::Running && m_pinnedBottom
        && geometry().bottom() + 1 != *m_pinnedBottom)
        move(x(), *m_pinnedBottom - height()); // any other resize keeps the bottom edge too
}

void TranscriptOverlayWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The cursor's offset from the frame's top-left corner keeps the grabbed point under the
        // cursor during the drag.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TranscriptOverlayWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        // Each move fires moveEvent, which pins the bottom edge to the new position.
        move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TranscriptOverlayWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing any button ends the drag.
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

void TranscriptOverlayWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on every show; the failure log still appears at most once.
    applyDesktopHints();
}
