/*
 * Marks a window to show on every virtual desktop under X11, and checks whether it does, through
 * EWMH properties sent over Qt's own xcb connection. Atoms are looked up by name on each call. A
 * visible window is asked for through client messages sent to its root window, a hidden one
 * through properties the window manager reads when it maps the window. Without xcb support, or
 * when Qt is not running on X11, both functions return false.
 */
#include "Platform/Desktop/DesktopWindowHints.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef KESTRIN_HAS_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

#ifdef KESTRIN_HAS_XCB
namespace {

xcb_connection_t *x11Connection()
{
    // nativeInterface gives null when the application is not on the xcb platform, so callers get a
    // null connection to test.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // With only_if_exists at 0 the server creates the atom when it is missing; waiting for the
    // reply makes each lookup one round trip.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, quint16(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    // xcb allocates replies with malloc and leaves them to the caller to free.
    std::free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    // The root is asked of the server, since EWMH requests go to the root window of the window's
    // screen.
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t root = tree->root;
    std::free(tree);
    return root;
}

void sendClientMessage(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type, quint32 d0, quint32 d1)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 means the message data is read as five 32-bit values.
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = 0;
    event.data.data32[3] = 1; // from a normal application
    // Propagate is 0 and the substructure masks are set, so the event reaches the window manager,
    // which selects substructure redirect on the root.
    xcb_send_event(connection, 0, rootOf(connection, window),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

} // namespace
#endif

bool DesktopWindowHints::showOnAllDesktops(QWindow *window)
{
#ifdef KESTRIN_HAS_XCB
    xcb_connection_t *connection = x11Connection();
    if (!window || !connection)
        return false;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE)
        return false;
    // EWMH defines this _NET_WM_DESKTOP value as all desktops.
    constexpr quint32 allDesktops = 0xFFFFFFFF;
    if (window->isVisible()) {
        // A mapped window asks the window manager (EWMH: 1 = add).
        sendClientMessage(connection, id, state, 1, sticky);
        sendClientMessage(connection, id, desktop, allDesktops, 0);
    } else {
        // An unmapped one carries the state the manager reads when mapping it.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    }
    // xcb buffers requests; the flush sends them now without waiting for an answer, so true means
    // sent, not applied.
    xcb_flush(connection);
    return true;
#else
    Q_UNUSED(window);
    return false;
#endif
}

bool DesktopWindowHints::isOnAllDesktops(QWindow *window)
{
#ifdef KESTRIN_HAS_XCB
    xcb_connection_t *connection = x11Connection();
    if (!window || !connection)
        return false;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    bool found = false;
    // Window managers say it either way: the sticky state, or the desktop
    // number that means "all" (some keep only that one).
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by the atom size gives how many states are
        // set.
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            found = found || atoms[i] == sticky;
        std::free(reply);
    }
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, desktop, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
        // Only a single 32-bit value is read; a missing property has length zero and is skipped.
        if (xcb_get_property_value_length(reply) == int(sizeof(quint32)))
            found = found || *static_cast<const quint32 *>(xcb_get_property_value(reply)) == 0xFFFFFFFF;
        std::free(reply);
    }
    return found;
#else
    Q_UNUSED(window);
    return false;
#endif
}
