/*
 * Wraps the xcb connection Qt opened and answers the few X11 questions the display code needs:
 * atoms by name, a window's root, and client messages to the window manager. Atoms come from a
 * per-object cache that holds only real answers, so a failed lookup or an atom that does not exist
 * yet is asked of the server again. Requests wait in xcb's buffer until flush() is called.
 */
#include "Platform/X11/XcbConnection.h"

#include "Platform/X11/XcbReply.h"

#include <QGuiApplication>

xcb_connection_t *XcbConnection::qtConnection()
{
    // Null when no QGuiApplication exists yet, or when its platform is not X11 and nativeInterface
    // gives no QX11Application.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

XcbConnection::XcbConnection(xcb_connection_t *connection)
    : m_connection(connection)
{
}

xcb_atom_t XcbConnection::atom(const QByteArray &name, bool onlyIfExists) const
{
    if (const auto known = m_atoms.constFind(name); known != m_atoms.cend())
        return *known;
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(m_connection, onlyIfExists ? 1 : 0, quint16(name.size()), name.constData());
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    // A null reply means the request failed: NONE is returned and nothing is cached.
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    // An atom lives as long as the server; one not made yet may be made later.
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(name, value);
    return value;
}

xcb_window_t XcbConnection::rootOf(xcb_window_t window) const
{
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    return tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
}

void XcbConnection::sendToWindowManager(xcb_window_t window, xcb_atom_t type, quint32 first, quint32 second) const
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    event.data.data32[2] = 0;
    event.data.data32[3] = 1; // from a normal application
    // The event goes to the window's root with propagate 0 and the substructure masks, the EWMH
    // way for a client message to reach the window manager.
    xcb_send_event(m_connection, 0, rootOf(window),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

void XcbConnection::flush() const
{
    xcb_flush(m_connection);
}
