#pragma once

#include <QWidget>

// The frame a settings window panel sits in over the dimmed screen: the
// panel on the dark control background, corners rounded 20, a soft shadow,
// at most `maximum` large. Given less room than the panel needs (a small
// window, a large scale), the panel scrolls inside the frame instead of
// reaching past it. Owns the panel.
class SettingsPanelFrame : public QWidget
{
    Q_OBJECT

public:
    SettingsPanelFrame(QWidget *panel, QSize maximum, QWidget *parent = nullptr);

    QWidget *panel() const { return m_panel; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_panel;
};
