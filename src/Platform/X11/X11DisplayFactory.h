#pragma once

#include "Platform/X11/X11Display.h"

#include <memory>

// Picks the X11 display the program uses, so that no service above needs
// to know whether X11 is really there.
class X11DisplayFactory
{
public:
    X11DisplayFactory() = delete;

    // XcbDisplay where the program shows its windows on an X server and was
    // built with xcb; otherwise UnavailableX11Display, saying why. Call after
    // the QGuiApplication is made.
    static std::unique_ptr<X11Display> create();
    // The process's one, made by create() on first use.
    static X11Display &shared();
};
