#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class OverlayFocusScope;
class QVariantAnimation;

// A dimming layer over the whole of its parent that holds one popup. A click
// on the dimmed area (anywhere but the popup) calls `onDismiss`; clicks on the
// popup stay with the popup. The owner decides what dismissing means, usually
// by calling dismissAnimated(). The keyboard stays in the overlay while it
// shows; Escape dismisses as a click beside the popup does.
class PopupOverlay : public QWidget
{
    Q_OBJECT

public:
    // Takes ownership of `content`. Give the window (or its central widget) as
    // parent: the overlay follows its size.
    PopupOverlay(QWidget *content, std::function<void()> onDismiss, double overlayOpacity, QWidget *parent);

    QWidget *content() const { return m_content; }
    double overlayOpacity() const { return m_overlayOpacity; }
    OverlayFocusScope *focusScope() const { return m_focusScope; }

    // Where the popup sits inside the overlay; centred by default. The margins
    // keep it away from the matching edges.
    void setContentPlacement(Qt::Alignment alignment, const QMargins &margins = {});

    // Shows the overlay over its parent and fades it in.
    void present();
    // Fades the overlay out and then deletes it.
    void dismissAnimated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followParent();
    void placeContent();
    void animateTo(qreal progress);

    QPointer<QWidget> m_content;
    std::function<void()> m_onDismiss;
    const double m_overlayOpacity;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    QMargins m_margins;
    // The dimming fades; the popup brings its own entrance. No graphics
    // effect sits on the overlay: Qt does not paint an effect (the popup's
    // shadow) inside another one.
    qreal m_fadeProgress = 0.0;
    QVariantAnimation *m_fadeAnimation;
    OverlayFocusScope *m_focusScope;
    bool m_dismissing = false;
};
