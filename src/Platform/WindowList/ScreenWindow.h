#pragma once

#include "Platform/WindowList/WindowInfo.h"

#include <QList>
#include <QRect>

// A window drawn on the screen: a mapped child of the root, managed (a
// client's frame) or not (a menu, a pop-up, a tooltip).
struct ScreenWindow
{
    // In root-window coordinates.
    QRect frame;
    // The windows it may belong to: the client in a frame; for an unmanaged
    // one, itself (its WM_CLASS and pid), the windows it is transient for,
    // and a client of the process it names. Its pixels are any of theirs.
    QList<WindowInfo> owners;
    // False while its own properties have not been read (it was mapped a
    // moment ago): whose it is cannot be told yet.
    bool ownerKnown = true;
};
