#pragma once

#include <QByteArray>
#include <QHash>

#include <xcb/xcb.h>

// The program's connection to the X server (the one Qt opened for its
// windows) and the atoms interned on it, each asked of the server once.
// Every X11 facility of the program goes through one of these.
class XcbConnection
{
public:
    // Qt's connection; null where the program does not show its windows on X11.
    static xcb_connection_t *qtConnection();

    explicit XcbConnection(xcb_connection_t *connection);

    xcb_connection_t *get() const { return m_connection; }

    // The atom called `name`; XCB_ATOM_NONE when the server cannot say, or
    // when `onlyIfExists` and nobody made it yet (then it is asked again
    // next time).
    xcb_atom_t atom(const QByteArray &name, bool onlyIfExists = false) const;
    // The root window of the screen `window` is on; XCB_WINDOW_NONE when unknown.
    xcb_window_t rootOf(xcb_window_t window) const;
    // Sends `type` with two values to the window manager, on behalf of `window`
    // (EWMH client message, from a normal application).
    void sendToWindowManager(xcb_window_t window, xcb_atom_t type, quint32 first, quint32 second) const;
    void flush() const;

private:
    xcb_connection_t *m_connection;
    mutable QHash<QByteArray, xcb_atom_t> m_atoms;
};
