#pragma once

#include <QWidget>

class QVariantAnimation;

// Three small dots rising and sinking in a wave, the first leading.
class ThinkingIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit ThinkingIndicator(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_wave = nullptr;
};
