#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

class FileTypeIndicator;
class QSequentialAnimationGroup;
class QVariantAnimation;
class VisualEffectView;

// Covers its parent while files are dragged over it and invites the user to
// drop them: a dark backdrop, and in the middle a panel with a pulsing disc
// behind the upload symbol, the title, a subtitle and six file-type chips,
// framed by a dashed border that travels slowly. It takes no clicks and no
// drops itself: the screen beneath handles the drop. The two animations run
// while the overlay is shown and start afresh each time.
class DragAndDropOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit DragAndDropOverlay(QWidget *parent);

    static QString titleText();
    static QString subtitleText();

    // The chips, left to right.
    QList<FileTypeIndicator *> fileTypeIndicators() const;
    VisualEffectView *backdrop() const noexcept { return m_backdrop; }
    QWidget *panel() const noexcept { return m_panel; }

    // The disc's scale, 1.0 to 1.2 and back every 2 s.
    qreal animationScale() const noexcept { return m_animationScale; }
    // Where the border's dashes start, 0 to -20 over 10 s, then again.
    qreal dashPhase() const noexcept { return m_dashPhase; }
    bool areAnimationsRunning() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followParent();
    void startAnimations();
    void stopAnimations();
    void paintCanvas(QPainter &painter) const;
    void paintPanel(QPainter &painter, const QRectF &panel) const;
    void paintDiscs(QPainter &painter, const QPointF &centre) const;

    VisualEffectView *m_backdrop;
    QWidget *m_canvas;
    QWidget *m_panel;
    QWidget *m_discSlot;
    QPixmap m_uploadSymbol;
    QSequentialAnimationGroup *m_pulse;
    QVariantAnimation *m_dashTravel;
    qreal m_animationScale = 1.0;
    qreal m_dashPhase = 0.0;
};
