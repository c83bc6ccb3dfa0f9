/*
 * Implements the X11 desktop queries over xcb through an XcbConnection on Qt's connection.
 * hasCompositor looks for an owner of the screen-0 compositing selection. showOnAllDesktops asks
 * for the sticky state and the all-desktops number: by client message when the window is shown,
 * and by setting its properties when it is not. isOnAllDesktops reads both properties back and
 * accepts either one. Atom names already interned are not asked of the server again.
 */
#include "Platform/X11/XcbDisplay.h"

#include "Platform/X11/XcbReply.h"

#include <QWindow>

namespace {

// The EWMH desktop number for every desktop, all 32 bits set.
constexpr quint32 allDesktops = 0xFFFFFFFF;

} // namespace

XcbDisplay::XcbDisplay(xcb_connection_t *connection)
    : m_connection(connection)
{
}

bool XcbDisplay::hasCompositor() const
{
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const xcb_atom_t selection = m_connection.atom("_NET_WM_CM_S0", true);
    // With onlyIfExists the atom is not created; NONE means no client ever named the selection, so
    // nobody can own it.
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_connection_t *connection = m_connection.get();
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    // A failed request reads as no compositor.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool XcbDisplay::showOnAllDesktops(QWindow *window)
{
    if (!window)
        return false;
    // winId() makes the native window when there is none yet, so a hidden window gets a real id
    // too.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = m_connection.atom("_NET_WM_STATE");
    const xcb_atom_t sticky = m_connection.atom("_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = m_connection.atom("_NET_WM_DESKTOP");
    // If the server could not give any one of the atoms, the method returns false and sends
    // nothing.
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE)
        return false;
    if (window->isVisible()) {
        // A mapped window asks the window manager (EWMH: 1 = add).
        m_connection.sendToWindowManager(id, state, 1, sticky);
        m_connection.sendToWindowManager(id, desktop, allDesktops, 0);
    } else {
        // An unmapped one carries the state the manager reads when mapping it.
        xcb_connection_t *connection = m_connection.get();
        // APPEND adds sticky beside the states already set instead of replacing them; the desktop
        // property holds one value, so it is replaced.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    }
    // Both paths only queue requests, and flush sends them now. True means the hints went out, not
    // that the window manager followed them.
    m_connection.flush();
    return true;
}

bool XcbDisplay::isOnAllDesktops(QWindow *window) const
{
    if (!window)
        return false;
    xcb_connection_t *connection = m_connection.get();
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = m_connection.atom("_NET_WM_STATE");
    const xcb_atom_t sticky = m_connection.atom("_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = m_connection.atom("_NET_WM_DESKTOP");
    bool found = false;
    // Window managers say it either way: the sticky state, or the desktop
    // number that means "all" (some keep only that one).
    if (const XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr)}) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        // The length is in bytes, so with 32-bit atoms 12 bytes are 3 states; the request asked
        // for at most 64 of them.
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            found = found || atoms[i] == sticky;
    }
    if (const XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, desktop, XCB_ATOM_CARDINAL, 0, 1), nullptr)}) {
        // Only a single 4-byte CARDINAL is read; an empty or differently sized value counts as not
        // on all desktops.
        if (xcb_get_property_value_length(reply.get()) == int(sizeof(quint32)))
            found = found || *static_cast<const quint32 *>(xcb_get_property_value(reply.get())) == allDesktops;
    }
    return found;
}
