#pragma once

#include <QAbstractButton>

// An on/off switch drawn as a pill with a round knob. It is a checkable
// button: `clicked(bool)` tells the user's own flips apart from setChecked().
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
