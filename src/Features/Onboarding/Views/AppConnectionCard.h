#pragma once

#include "KestrinShared/Models/AppItem.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// One connectable app on a frosted card: its icon, its name and a "Get"
// button, or a dimmed "Connected" once the app list says it is connected.
// The card keeps no connection state of its own; the caller hands it a new
// app record when the list changes.
class AppConnectionCard : public QWidget
{
    Q_OBJECT

public:
    AppConnectionCard(const AppItem &app, std::function<void()> onConnect, QWidget *parent = nullptr);

    const AppItem &app() const { return m_app; }
    void setApp(const AppItem &app);
    // The loaded icon; until then (or when it cannot load) a faint square.
    void setIcon(const QImage &icon);
    bool hasIcon() const { return !m_icon.isNull(); }
    bool isHovered() const { return m_hovered; }
    QPushButton *actionButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refresh();

    AppItem m_app;
    std::function<void()> m_onConnect;
    QImage m_icon;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_name = nullptr;
    QPushButton *m_button = nullptr;
    bool m_hovered = false;
};
