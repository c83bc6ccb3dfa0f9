#pragma once

#include <QPushButton>

// The "Done" capsule of the permission panel: medium 13 px text at 90 %
// white on a faint top-to-bottom white gradient, a hairline outline and a
// small shadow.
class PermissionsDoneButton : public QPushButton
{
    Q_OBJECT

public:
    explicit PermissionsDoneButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
