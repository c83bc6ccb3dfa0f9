#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

class QPropertyAnimation;
class X11Display;

// The small floating panel of the live transcript: frameless, above other
// windows, on every desktop, out of the task bar, and shown without taking
// the keyboard from the meeting app. It is dragged by its background, and
// height changes keep its bottom edge where it is.
class TranscriptOverlayWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int initialWidth = 400;
    static constexpr int initialHeight = 100;
    static constexpr int screenMargin = 20;
    static constexpr int resizeDurationMs = 300;

    // Placed at the bottom right of the primary screen's available area,
    // with `content` filling it. Not shown yet. The desktop hints go through
    // the process's X11 display.
    explicit TranscriptOverlayWindow(QWidget *content);
    // The same, with the hints going through `desktop`, which outlives the panel.
    TranscriptOverlayWindow(QWidget *content, X11Display &desktop);

    // The bottom edge (global y of the pixel row below the panel) that
    // height changes keep.
    std::optional<int> pinnedBottom() const { return m_pinnedBottom; }

    // A new height with the same left edge, width and bottom edge; a change
    // of 1 px or less does nothing.
    void setHeightPreservingBottom(int height, bool animated);

    // Asks the desktop to show the panel on every virtual desktop. Where the
    // desktop cannot, that is logged once and the panel stays on the current one.
    void applyDesktopHints();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rememberBottom();

    X11Display &m_desktop;
    bool m_toldNoDesktopHints = false;
    std::optional<int> m_pinnedBottom;
    bool m_suppressPinnedUpdates = false;
    QPropertyAnimation *m_resize;
    std::optional<QPoint> m_dragOffset;
};
