#pragma once

#include <QCheckBox>

// A check box drawn as a switch (a capsule track with a round knob); the
// whole control takes the click.
class PermissionSwitchCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit PermissionSwitchCheckBox(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint &position) const override;
    void paintEvent(QPaintEvent *event) override;
};
