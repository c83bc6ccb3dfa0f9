#pragma once

#include "API/Backend/SSE/ConnectionStatus.h"

#include <QColor>
#include <QMetaObject>
#include <QWidget>

class EventBus;
class QVariantAnimation;

// The 8-point dot in the chat's navigation bar showing the live event
// stream: green connected, yellow and breathing while (re)connecting, red
// disconnected, with the state in words as its tooltip. It listens to the
// bus only while it is on screen.
class ConnectionStatusDot : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionStatusDot(QWidget *parent = nullptr);
    explicit ConnectionStatusDot(EventBus &bus, QWidget *parent = nullptr);

    static QColor colorFor(ConnectionStatus status);
    static QString tooltipFor(ConnectionStatus status);
    static bool pulses(ConnectionStatus status);

    ConnectionStatus connectionStatus() const noexcept { return m_connectionStatus; }
    bool isPulsing() const noexcept { return m_isPulsing; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void receive(ConnectionStatus status);

    EventBus &m_bus;
    ConnectionStatus m_connectionStatus = ConnectionStatus::disconnected;
    bool m_isPulsing = false;
    QMetaObject::Connection m_subscription;
    QVariantAnimation *m_breath = nullptr;
};
