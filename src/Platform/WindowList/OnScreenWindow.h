#pragma once

#include <QString>

// A window on screen as a detection pass reads it: only what one pipelined
// read of the window list brings back.
struct OnScreenWindow
{
    // The X window id.
    quint32 number = 0;
    // _NET_WM_NAME, else WM_NAME; empty when the window has neither.
    QString title;
    // The WM_CLASS class: the application the window belongs to.
    QString ownerName;
};
