#pragma once

#include <QWidget>

#include <functional>

// Stands in for the settings popup until the settings screens are built: a
// panel that says so, with a button that closes it. Escape closes it too.
class SettingsPopupView : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPopupView(std::function<void()> onDismiss, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Clicks on the panel stay here, so they never reach the dimmed layer below.
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onDismiss;
};
