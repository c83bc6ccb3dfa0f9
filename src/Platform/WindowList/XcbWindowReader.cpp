/*
 * Reads one client window anew on each call, with nothing kept between calls. read sends the
 * attributes, _NET_WM_PID and WM_CLASS requests together and takes their replies in one round
 * trip, then asks title, frame, hidden state and two app-id string properties, each with round
 * trips of its own. The declared ids, WM_CLASS instance and class then go to
 * DesktopEntryIndex::identify for the bundle id and app name. A window whose attributes cannot be
 * read is taken as gone.
 */
#include "Platform/WindowList/XcbWindowReader.h"

#include "Platform/WindowList/DesktopEntryIndex.h"
#include "Platform/WindowList/EwmhConnection.h"
#include "Platform/WindowList/ProcessDetails.h"

#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <memory>

namespace {

// xcb hands replies back as malloc'd memory, so Reply frees them with std::free.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A window manager puts decorations in a frame between the client and the
// root; windows deeper than this are not top-level clients.
constexpr int maxFrameDepth = 8;

QString textOf(const char *data, int length, xcb_atom_t encoding)
{
    const QByteArray bytes(data, length);
    // WM_NAME is Latin-1 as STRING; anything else we take as UTF-8, which
    // covers UTF8_STRING and plain ASCII compound text.
    return encoding == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

} // namespace

XcbWindowReader::XcbWindowReader(const EwmhConnection &connection, const DesktopEntryIndex &entries)
    : m_connection(connection)
    , m_entries(entries)
{
}

std::optional<WindowInfo> XcbWindowReader::read(xcb_window_t window) const
{
    xcb_connection_t *c = m_connection.get();
    xcb_ewmh_connection_t *ewmh = m_connection.ewmh();

    // Ask everything at once; the replies come back in one round trip.
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, window);
    const xcb_get_property_cookie_t pidCookie = xcb_ewmh_get_wm_pid(ewmh, window);
    const xcb_get_property_cookie_t classCookie = xcb_icccm_get_wm_class(c, window);

    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    // The replies still owed for the pid and class requests are discarded so xcb drops them when
    // they arrive rather than keeping them queued.
    if (!attributes) {
        xcb_discard_reply(c, pidCookie.sequence);
        xcb_discard_reply(c, classCookie.sequence);
        return std::nullopt;
    }

    WindowInfo info;
    info.windowId = window;
    // When the window names no _NET_WM_PID, info.pid keeps its WindowInfo default, and that
    // default is what ProcessDetails::name and flatpakAppId are given below.
    uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(ewmh, pidCookie, &pid, nullptr))
        info.pid = pid;
    xcb_icccm_get_wm_class_reply_t wmClass{};
    if (xcb_icccm_get_wm_class_reply(c, classCookie, &wmClass, nullptr)) {
        info.wmInstance = QString::fromLocal8Bit(wmClass.instance_name);
        info.wmClass = QString::fromLocal8Bit(wmClass.class_name);
        // Frees the strings the reply holds; the QStrings above are their own copies.
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    }
    info.title = title(window);
    info.frame = frame(window);
    // Both tests must pass: a viewable window that _NET_WM_STATE marks hidden counts as not
    // visible.
    info.isVisible = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !isHidden(window);
    info.processName = ProcessDetails::name(info.pid);

    // An id the window or process does not declare arrives here as an empty string.
    const QStringList declaredIds{stringProperty(window, "_GTK_APPLICATION_ID"),
                                  stringProperty(window, "_KDE_NET_WM_DESKTOP_FILE"),
                                  ProcessDetails::flatpakAppId(info.pid)};
    const AppIdentity app = m_entries.identify(declaredIds, info.wmInstance, info.wmClass);
    info.bundleId = app.bundleId;
    info.appName = app.appName;
    return info;
}

QString XcbWindowReader::title(xcb_window_t window) const
{
    xcb_connection_t *c = m_connection.get();
    xcb_ewmh_connection_t *ewmh = m_connection.ewmh();
    // Both requests go out before either reply is read, so the title costs one round trip.
    const xcb_get_property_cookie_t netCookie = xcb_ewmh_get_wm_name(ewmh, window);
    const xcb_get_property_cookie_t icccmCookie = xcb_icccm_get_wm_name(c, window);

    QString title;
    xcb_ewmh_get_utf8_strings_reply_t netName{};
    if (xcb_ewmh_get_wm_name_reply(ewmh, netCookie, &netName, nullptr)) {
        title = QString::fromUtf8(netName.strings, int(netName.strings_len));
        xcb_ewmh_get_utf8_strings_reply_wipe(&netName);
    }
    xcb_icccm_get_text_property_reply_t name{};
    if (xcb_icccm_get_wm_name_reply(c, icccmCookie, &name, nullptr)) {
        // WM_NAME is used only when _NET_WM_NAME is missing or empty; its reply is wiped either
        // way.
        if (title.isEmpty())
            title = textOf(name.name, int(name.name_len), name.encoding);
        xcb_icccm_get_text_property_reply_wipe(&name);
    }
    return title;
}

QString XcbWindowReader::stringProperty(xcb_window_t window, const QByteArray &name) const
{
    xcb_connection_t *c = m_connection.get();
    // XCB_ATOM_NONE means the server knows no atom by that name, so no window can hold the
    // property.
    const xcb_atom_t atom = m_connection.atom(name);
    if (atom == XCB_ATOM_NONE)
        return {};
    // The length is in 32-bit units: at most 4096 bytes are read, and a longer value comes back
    // cut.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    // Only 8-bit data is taken as text; a missing property or any other format gives an empty
    // string.
    if (!reply || reply->format != 8)
        return {};
    const auto *data = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return QString::fromUtf8(data, xcb_get_property_value_length(reply.get())).trimmed();
}

QRect XcbWindowReader::frame(xcb_window_t window) const
{
    // The frame is the client's ancestor that is a child of the root (the
    // client itself when the window manager did not reparent it).
    xcb_connection_t *c = m_connection.get();
    xcb_window_t top = window;
    // Each step is one round trip. With a client inside a frame: depth 0 finds the parent is the
    // frame and moves up, depth 1 finds the frame's parent is the root and stops, so top is the
    // frame. After maxFrameDepth steps without reaching the root, top is the last ancestor
    // reached.
    for (int depth = 0; depth < maxFrameDepth; ++depth) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        // A failed query, as for a destroyed window, gives an empty rect.
        if (!tree)
            return {};
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;
        top = tree->parent;
    }
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
    if (!geometry)
        return {};
    const Reply<xcb_translate_coordinates_reply_t> onRoot(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, top, m_connection.root(), 0, 0), nullptr));
    if (!onRoot)
        return {};
    // Translating the frame's origin gives its inside corner; the border lies around it.
    const int border = geometry->border_width;
    // With border 2 and the origin translated to (100, 50) on an 800x600 frame, the result is
    // QRect(98, 48, 804, 604).
    return QRect(onRoot->dst_x - border, onRoot->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

bool XcbWindowReader::isHidden(xcb_window_t window) const
{
    xcb_ewmh_connection_t *ewmh = m_connection.ewmh();
    xcb_ewmh_get_atoms_reply_t state{};
    // No _NET_WM_STATE, or a failed read, counts as not hidden.
    if (!xcb_ewmh_get_wm_state_reply(ewmh, xcb_ewmh_get_wm_state(ewmh, window), &state, nullptr))
        return false;
    bool hidden = false;
    for (uint32_t i = 0; i < state.atoms_len; ++i)
        hidden = hidden || state.atoms[i] == ewmh->_NET_WM_STATE_HIDDEN;
    xcb_ewmh_get_atoms_reply_wipe(&state);
    return hidden;
}
