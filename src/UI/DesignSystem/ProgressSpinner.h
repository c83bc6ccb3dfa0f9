#pragma once

#include <QWidget>

class QVariantAnimation;

// A circular busy indicator: an arc that turns while the spinner is on
// screen. `scale` enlarges it from its 20-point base size.
class ProgressSpinner : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressSpinner(qreal scale = 1.0, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const qreal m_scale;
    QVariantAnimation *m_turn;
    int m_angle = 0;
};
