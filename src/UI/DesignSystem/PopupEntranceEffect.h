#pragma once

#include <QGraphicsEffect>

// Draws a widget (children and their own effects included) faded and scaled
// around its centre. `progress` 0 is the hidden look (scale `startScale`,
// fully transparent), 1 the resting look.
class PopupEntranceEffect : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress)

public:
    explicit PopupEntranceEffect(qreal startScale = 1.0, QObject *parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

protected:
    void draw(QPainter *painter) override;

private:
    const qreal m_startScale;
    qreal m_progress = 1.0;
};
