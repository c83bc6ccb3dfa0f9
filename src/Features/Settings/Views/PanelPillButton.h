#pragma once

#include <QAbstractButton>

// The capsule button of the settings window's panels ("Done", "Save"): a
// dark grey gradient pill with a faint outline and a soft shadow.
class PanelPillButton : public QAbstractButton
{
    Q_OBJECT

public:
    PanelPillButton(const QString &title, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;
};
