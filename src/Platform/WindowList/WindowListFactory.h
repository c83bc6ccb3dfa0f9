#pragma once

class QObject;
class WindowList;

// Picks the window list for this desktop: the X11 one where an X server
// answers on $DISPLAY in an X11 session, else the stand-in that says why.
class WindowListFactory
{
public:
    // Owned by `parent`.
    static WindowList *create(QObject *parent);
};
