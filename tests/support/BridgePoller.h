#pragma once

#include <QByteArray>
#include <QtGlobal>

// Plays the browser extension's side of the local bridge: one paired
// "GET /poll", as the extension sends it, so the bridge counts the extension
// as connected.
class BridgePoller
{
public:
    BridgePoller() = delete;

    // The status of the bridge's reply; 0 when none came.
    static int poll(quint16 port, const QByteArray &secretText);
};
