#pragma once

#include <QByteArray>
#include <QtGlobal>

// One property of another client's window as the X server handed it back:
// whatever that client chose to put there, so never trusted.
struct PropertyReply
{
    // The property's type atom; 0 when the window has no such property or is gone.
    quint32 type = 0;
    // 8, 16 or 32 bits an item, as the client said; anything else is nonsense.
    quint8 format = 0;
    QByteArray value;
    // More was there than was asked for.
    bool cut = false;
};
