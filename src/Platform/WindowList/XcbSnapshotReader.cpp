/*
 * Builds a WindowSnapshot from a bottom-first stacking list in a few batched passes over the X
 * connection. read sends four property requests per window before waiting on any reply, and keeps
 * only the windows whose WM_CLASS read raised no error. It then fills empty titles from WM_NAME
 * and missing pids through the X-Resource extension, each pass again sending every request before
 * collecting replies. Last, it walks the windows top of the stack first, listing the unhidden ones
 * and one RunningApplication per pid, or per class for windows with no pid.
 */
#include "Platform/WindowList/XcbSnapshotReader.h"

#include "Platform/WindowList/EwmhConnection.h"
#include "Platform/WindowList/ProcessDetails.h"

#include <QHash>
#include <QSet>

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <vector>

namespace {

// The Linux Zoom client names itself "zoom" in WM_CLASS and in /proc; the
// rest of the program knows it by its macOS bundle id.
const QString zoomClass = QStringLiteral("zoom");
const QString zoomBundleId = QStringLiteral("us.zoom.xos");

// The STRING type is decoded as Latin-1; any other encoding atom is taken as UTF-8.
QString textOf(const char *data, int length, xcb_atom_t encoding)
{
    const QByteArray bytes(data, length);
    return encoding == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

} // namespace

// One window as read; pid stays 0 when neither _NET_WM_PID nor the X-Resource query supplied one.
struct XcbSnapshotReader::Window
{
    xcb_window_t id = XCB_WINDOW_NONE;
    QString title;
    QString wmClass;
    qint64 pid = 0;
    bool hidden = false;
};

XcbSnapshotReader::XcbSnapshotReader(const EwmhConnection &connection)
    : m_connection(connection)
{
}

WindowSnapshot XcbSnapshotReader::read(const QList<xcb_window_t> &stacking) const
{
    xcb_connection_t *c = m_connection.get();
    xcb_ewmh_connection_t *ewmh = m_connection.ewmh();

    struct Cookies
    {
        xcb_get_property_cookie_t name, wmClass, state, pid;
    };
    // Every cookie is sent before any reply is awaited, so the whole stack costs about one round
    // trip instead of four per window.
    std::vector<Cookies> cookies;
    cookies.reserve(size_t(stacking.size()));
    for (const xcb_window_t window : stacking)
        cookies.push_back({xcb_ewmh_get_wm_name(ewmh, window), xcb_icccm_get_wm_class(c, window),
                           xcb_ewmh_get_wm_state(ewmh, window), xcb_ewmh_get_wm_pid(ewmh, window)});

    QList<Window> windows;
    windows.reserve(stacking.size());
    for (qsizetype i = 0; i < stacking.size(); ++i) {
        // cookies[i] was sent for stacking[i], so the index pairs each reply with its window.
        const Cookies &asked = cookies[size_t(i)];
        Window window;
        window.id = stacking.at(i);
        xcb_generic_error_t *error = nullptr;
        xcb_icccm_get_wm_class_reply_t wmClass{};
        if (xcb_icccm_get_wm_class_reply(c, asked.wmClass, &wmClass, &error)) {
            // Only the class half of WM_CLASS is kept; the instance name is dropped.
            window.wmClass = QString::fromLocal8Bit(wmClass.class_name);
            xcb_icccm_get_wm_class_reply_wipe(&wmClass);
        }
        // A window destroyed since the list was read answers with an error.
        const bool gone = error != nullptr;
        std::free(error);
        xcb_ewmh_get_utf8_strings_reply_t name{};
        // The other three replies are still taken for a gone window so none of its cookies is left
        // waiting.
        if (xcb_ewmh_get_wm_name_reply(ewmh, asked.name, &name, nullptr)) {
            window.title = QString::fromUtf8(name.strings, int(name.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        }
        xcb_ewmh_get_atoms_reply_t state{};
        if (xcb_ewmh_get_wm_state_reply(ewmh, asked.state, &state, nullptr)) {
            // One _NET_WM_STATE_HIDDEN atom anywhere in the state marks the window hidden; once
            // set the flag stays set.
            for (uint32_t a = 0; a < state.atoms_len; ++a)
                window.hidden = window.hidden || state.atoms[a] == ewmh->_NET_WM_STATE_HIDDEN;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(ewmh, asked.pid, &pid, nullptr))
            window.pid = pid;
        if (!gone)
            windows << window;
    }
    // Both follow-ups run on the filtered list, so gone windows are not asked again.
    readLegacyNames(windows);
    readClientPids(windows);

    WindowSnapshot snapshot;
    QSet<qint64> seenPids;
    QSet<QString> seenClasses;
    QHash<qint64, QString> executables;
    // Walking backwards turns the bottom-first list into front-most first, so onScreen is front
    // first and each process is named by its top window.
    for (auto window = windows.crbegin(); window != windows.crend(); ++window) {
        if (!window->hidden)
            snapshot.onScreen << OnScreenWindow{window->id, window->title, window->wmClass};
        // Windows whose process nobody names are grouped by their class.
        if (window->pid > 0 ? seenPids.contains(window->pid) : seenClasses.contains(window->wmClass))
            continue;
        if (window->pid > 0)
            seenPids.insert(window->pid);
        else
            seenClasses.insert(window->wmClass);
        RunningApplication app;
        app.pid = window->pid;
        app.localizedName = window->wmClass;
        app.executableName = ProcessDetails::name(window->pid);
        // A window whose class and executable name both equal zoomClass gets zoomBundleId; any
        // other keeps its class, even with that class but a different executable.
        app.bundleIdentifier =
            window->wmClass == zoomClass && app.executableName == zoomClass ? zoomBundleId : window->wmClass;
        snapshot.applications << app;
    }
    return snapshot;
}

void XcbSnapshotReader::readLegacyNames(QList<Window> &windows) const
{
    xcb_connection_t *c = m_connection.get();
    QList<std::pair<qsizetype, xcb_get_property_cookie_t>> asked;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        // An empty title, whether _NET_WM_NAME was absent or empty, is what triggers the WM_NAME
        // request.
        if (windows.at(i).title.isEmpty())
            asked.append({i, xcb_icccm_get_wm_name(c, windows.at(i).id)});
    }
    for (const auto &[index, cookie] : asked) {
        xcb_icccm_get_text_property_reply_t name{};
        if (xcb_icccm_get_wm_name_reply(c, cookie, &name, nullptr)) {
            windows[index].title = textOf(name.name, int(name.name_len), name.encoding);
            xcb_icccm_get_text_property_reply_wipe(&name);
        }
    }
}

void XcbSnapshotReader::readClientPids(QList<Window> &windows) const
{
    xcb_connection_t *c = m_connection.get();
    QList<std::pair<qsizetype, xcb_res_query_client_ids_cookie_t>> asked;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        // Windows with a pid already are skipped, and without the extension no request is sent.
        if (windows.at(i).pid > 0 || !hasResourceExtension())
            continue;
        // Asks for the local process id of the client that owns this window's resource.
        const xcb_res_client_id_spec_t client{windows.at(i).id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        asked.append({i, xcb_res_query_client_ids(c, 1, &client)});
    }
    for (const auto &[index, cookie] : asked) {
        xcb_res_query_client_ids_reply_t *reply = xcb_res_query_client_ids_reply(c, cookie, nullptr);
        if (!reply)
            continue;
        // Only the owner's process id was asked for, so every id answered is one.
        for (xcb_res_client_id_value_iterator_t id = xcb_res_query_client_ids_ids_iterator(reply); id.rem;
             xcb_res_client_id_value_next(&id)) {
            // The first value holding at least one 32-bit item is taken as the pid.
            if (xcb_res_client_id_value_value_length(id.data) >= 1) {
                windows[index].pid = *xcb_res_client_id_value_value(id.data);
                break;
            }
        }
        std::free(reply);
    }
}

bool XcbSnapshotReader::hasResourceExtension() const
{
    // xcb keeps the extension query after its first answer, so repeated calls do not ask the
    // server again.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection.get(), &xcb_res_id);
    return extension && extension->present;
}
