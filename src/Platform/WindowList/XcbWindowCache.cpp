/*
 * Keeps an event-driven model of the X desktop so each detection pass reads only what changed. The
 * constructor selects property and structure events on the root; takeEvents and apply turn events
 * into stale flags for the root properties, the window tree and membership, and into per-window
 * flags such as propertiesRead, topLevel and mapped. refresh syncs with the server, rereads
 * whatever is stale in that order, reads properties and finds frames for a bounded number of
 * windows front-most first, then re-identifies each window's application. clients, window,
 * screenWindows and snapshot answer from the kept state; only readTitle and refresh send requests.
 */
#include "Platform/WindowList/XcbWindowCache.h"

#include "Platform/WindowList/DesktopEntryIndex.h"
#include "Platform/WindowList/EwmhConnection.h"
#include "Platform/X11/XcbReply.h"

#include <xcb/res.h>

#include <algorithm>
#include <memory>

namespace {

// A window manager puts decorations in a frame between the client and the
// root; windows deeper than this are not top-level clients.
constexpr int maxFrameDepth = 8;
// A transient-for chain longer than this is a loop or a lie.
constexpr int maxTransientChain = 8;
// What a pass waits, in all, for /proc reads of new processes: usually they
// land in well under a millisecond; one that hangs is left to its thread.
constexpr int processWaitMs = 20;

// The Linux Zoom client names itself "zoom" in WM_CLASS and in /proc; the
// rest of the program knows it by its macOS bundle id.
const QString zoomClass = QStringLiteral("zoom");
const QString zoomBundleId = QStringLiteral("us.zoom.xos");

QRect frameOf(int x, int y, int width, int height, int border)
{
    // The border counts on both sides: a 100×50 window with a 2-pixel border at (10, 20) gives a
    // 104×54 rectangle at (10, 20).
    return QRect(x, y, width + 2 * border, height + 2 * border);
}

} // namespace

XcbWindowCache::XcbWindowCache(const EwmhConnection &connection, const DesktopEntryIndex &entries)
    : m_connection(connection)
    , m_entries(entries)
{
    // Kept in m_atoms, which the decoder compares state atoms against.
    m_atoms.hidden = m_connection.ewmh()->_NET_WM_STATE_HIDDEN;
    m_gtkApplicationId = m_connection.atom("_GTK_APPLICATION_ID");
    m_kdeDesktopFile = m_connection.atom("_KDE_NET_WM_DESKTOP_FILE");
    // The root's property changes (_NET_ACTIVE_WINDOW, the client lists) and
    // its children's coming, going, moving and restacking.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The selection is counted as a request like every other one this class sends.
    xcb_change_window_attributes(m_connection.get(), m_connection.root(), XCB_CW_EVENT_MASK, &mask);
    ++m_cost.requests;
    // Flushed now so the selection reaches the server before the first refresh, not whenever a
    // later request flushes.
    xcb_flush(m_connection.get());
}

XcbWindowCache::Cost XcbWindowCache::cost() const
{
    Cost cost = m_cost;
    // Process reads are counted by the process cache, so they are merged in at each call rather
    // than kept in m_cost.
    cost.processReads = m_processes.reads();
    return cost;
}

void XcbWindowCache::takeEvents(bool socketReadable)
{
    xcb_connection_t *c = m_connection.get();
    // A readable socket is read once without blocking; otherwise, and for every later event, only
    // what xcb has already queued is taken, so this never blocks.
    XcbReply<xcb_generic_event_t> event(socketReadable ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c));
    while (event) {
        apply(event.get());
        event.reset(xcb_poll_for_queued_event(c));
    }
}

bool XcbWindowCache::takeActiveChanged()
{
    // Reports and clears the flag, so each burst of active-window changes is reported once.
    return std::exchange(m_activeChanged, false);
}

bool XcbWindowCache::takeRetitled(xcb_window_t window)
{
    // The set is cleared whatever the answer, so a title change counts only toward the next call;
    // XCB_WINDOW_NONE always gives false.
    const bool retitled = window != XCB_WINDOW_NONE && m_retitled.contains(window);
    m_retitled.clear();
    return retitled;
}

void XcbWindowCache::apply(const xcb_generic_event_t *event)
{
    const xcb_window_t root = m_connection.root();
    xcb_ewmh_connection_t *ewmh = m_connection.ewmh();
    // The top bit marks events sent by another client; masking it lets those through like
    // server-made ones.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->window == root) {
            if (e->atom == ewmh->_NET_ACTIVE_WINDOW) {
                m_activeChanged = true;
                // The active window is read together with the client lists, so a change to it also
                // marks the root properties stale.
                m_rootStale = true;
            } else if (e->atom == ewmh->_NET_CLIENT_LIST || e->atom == ewmh->_NET_CLIENT_LIST_STACKING) {
                m_rootStale = true;
            }
        } else if (const auto client = m_windows.find(e->window); client != m_windows.end()) {
            // Only what is read here: a window manager sets many more.
            const bool read = e->atom == ewmh->_NET_WM_NAME || e->atom == XCB_ATOM_WM_NAME
                              || e->atom == XCB_ATOM_WM_CLASS || e->atom == ewmh->_NET_WM_PID
                              || e->atom == ewmh->_NET_WM_STATE || e->atom == XCB_ATOM_WM_TRANSIENT_FOR
                              || e->atom == m_gtkApplicationId || e->atom == m_kdeDesktopFile;
            if (!read)
                break;
            // Unread again: the next refresh reads all its properties, within that pass's budget.
            client->propertiesRead = false;
            if (e->atom == ewmh->_NET_WM_NAME || e->atom == XCB_ATOM_WM_NAME)
                m_retitled.insert(e->window);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        // Only root children report here; their new frame comes straight from the event with no
        // request.
        if (e->event != root)
            break;
        if (const auto top = m_topLevels.find(e->window); top != m_topLevels.end()) {
            top->frame = frameOf(e->x, e->y, e->width, e->height, e->border_width);
            top->overrideRedirect = e->override_redirect;
            // above_sibling names the window just below this one; when it differs from the kept
            // stacking, the tree is read again at the next refresh.
            if (e->above_sibling != top->below)
                m_treeStale = true;
        }
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        // The two events share their layout up to the window.
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        // A root child changes its frame's viewable flag, or marks the tree stale when unknown;
        // membership is rechecked either way because viewable unmanaged windows are kept.
        if (e->event == root) {
            if (const auto top = m_topLevels.find(e->window); top != m_topLevels.end())
                top->viewable = mapped;
            else
                m_treeStale = true;
            m_membershipStale = true;
        }
        // A kept client's own map state arrives through the structure events watch selected; a
        // root child that is a client updates both.
        if (const auto client = m_windows.find(e->window); client != m_windows.end())
            client->mapped = mapped;
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        // The window leaves both maps at once; m_stack may still hold it until the tree is read
        // again, and screenWindows skips ids with no TopLevel.
        m_topLevels.remove(e->window);
        m_windows.remove(e->window);
        break;
    }
    case XCB_CREATE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
        m_treeStale = true;
        break;
    case XCB_REPARENT_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        // A reparent between root and a frame changes the root's children; the client's frame is
        // unknown again and findTopLevels climbs for it.
        if (e->event == root)
            m_treeStale = true;
        if (const auto client = m_windows.find(e->window); client != m_windows.end())
            client->topLevel = XCB_WINDOW_NONE;
        break;
    }
    default:
        break;
    }
}

void XcbWindowCache::sync()
{
    // Every event the server sent before this reply is in xcb's queue after
    // it: what is kept is then as fresh as a read of everything would be.
    xcb_connection_t *c = m_connection.get();
    const XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ++m_cost.requests;
    // Only the queue is drained: the sync reply already brought every earlier event off the
    // socket.
    takeEvents(false);
}

void XcbWindowCache::refresh()
{
    // On a broken connection nothing is sent and the kept state stays as it was.
    if (m_connection.hasError())
        return;
    // One deadline for the whole pass, shared by every identify call below, so new processes cost
    // at most processWaitMs in all.
    m_processDeadline = QDeadlineTimer(processWaitMs);
    sync();
    // Root properties first, since forgetUnlisted needs both the client list and the tree.
    if (m_rootStale)
        readRootProperties();
    if (m_treeStale)
        readTree();
    if (m_membershipStale)
        forgetUnlisted();

    // Behind only when the budget left windows out: one that cannot be
    // read or placed is tried at the next pass, not at once again.
    m_behind = false;
    const QList<xcb_window_t> order = readingOrder();
    // The property budget is shared by both reads in this pass; placing has its own.
    qsizetype budget = mostWindowsReadPerPass;
    const QList<xcb_window_t> unread =
        takeWithin(order, budget, [](const Client &client) { return !client.propertiesRead; });
    if (!unread.isEmpty())
        readProperties(unread);
    qsizetype placing = mostWindowsReadPerPass;
    // Unmanaged windows are root children and start with themselves as frame, so only managed ones
    // need a climb.
    const QList<xcb_window_t> unplaced = takeWithin(order, placing, [](const Client &client) {
        return client.managed && client.topLevel == XCB_WINDOW_NONE;
    });
    if (!unplaced.isEmpty())
        findTopLevels(unplaced);
    // A frame found that the root's list did not hold yet.
    if (m_treeStale) {
        // findTopLevels marks the tree stale when a frame it reached is not in m_topLevels.
        readTree();
        forgetUnlisted();
        const QList<xcb_window_t> added =
            takeWithin(readingOrder(), budget, [](const Client &client) { return !client.propertiesRead; });
        if (!added.isEmpty())
            readProperties(added);
    }

    // identify returns early when the process details did not change, so running it on every
    // client is cheap.
    for (Client &client : m_windows)
        identify(client);
}

QList<xcb_window_t> XcbWindowCache::readingOrder() const
{
    // The window in front first, then the managed ones front-most first,
    // then menus and pop-ups as the screen stacks them.
    QList<xcb_window_t> order;
    order.reserve(m_windows.size() + 1);
    // The active window also appears in the client list; takeWithin's seen set drops the repeat.
    if (m_active != XCB_WINDOW_NONE)
        order.append(m_active);
    // The client list is bottom first, so it is reversed to put the front-most first.
    order.append(QList<xcb_window_t>(m_clientList.crbegin(), m_clientList.crend()));
    for (auto window = m_stack.crbegin(); window != m_stack.crend(); ++window) {
        if (const auto client = m_windows.constFind(*window); client != m_windows.cend() && !client->managed)
            order.append(*window);
    }
    return order;
}

template<typename Wanted>
QList<xcb_window_t> XcbWindowCache::takeWithin(const QList<xcb_window_t> &order, qsizetype &budget,
                                               const Wanted &wanted)
{
    // Walks order keeping kept, wanted, not yet taken windows until budget is spent; a wanted
    // window left over sets m_behind. With budget 2 and order [A, B, A, C], all wanted: A and B
    // are taken, the second A is skipped as seen, and C finds the budget at 0 and sets m_behind.
    QList<xcb_window_t> taken;
    QSet<xcb_window_t> seen;
    for (const xcb_window_t window : order) {
        const auto client = m_windows.constFind(window);
        if (client == m_windows.cend() || !wanted(*client) || seen.contains(window))
            continue;
        if (budget <= 0) {
            m_behind = true;
            break;
        }
        seen.insert(window);
        taken.append(window);
        --budget;
    }
    return taken;
}

void XcbWindowCache::readRootProperties()
{
    // Cleared first, so a change arriving during the read marks it stale again.
    m_rootStale = false;
    xcb_ewmh_connection_t *ewmh = m_connection.ewmh();
    // Sent before the lists are read, so its reply arrives while readWindowList waits and costs no
    // extra round trip; 4 bytes hold one window id.
    const xcb_get_property_cookie_t activeCookie = askProperty(m_connection.root(), ewmh->_NET_ACTIVE_WINDOW, 4);
    std::optional<QList<xcb_window_t>> clients = readWindowList(ewmh->_NET_CLIENT_LIST_STACKING);
    // Not every window manager keeps the stacking order.
    if (!clients)
        clients = readWindowList(ewmh->_NET_CLIENT_LIST);
    m_active = WindowPropertyDecoder::firstId(takeProperty(activeCookie));
    m_clientList = clients.value_or(QList<xcb_window_t>());
    // A new client list may add or drop windows, so forgetUnlisted runs this pass.
    m_membershipStale = true;
}

std::optional<QList<xcb_window_t>> XcbWindowCache::readWindowList(xcb_atom_t atom)
{
    // Room for mostWindows ids of 4 bytes each.
    constexpr qsizetype longest = WindowPropertyDecoder::mostWindows * 4;
    PropertyReply reply = takeProperty(askProperty(m_connection.root(), atom, longest));
    // A missing property or one of another type or format gives nullopt, which lets the caller
    // fall back to _NET_CLIENT_LIST.
    if (reply.type != XCB_ATOM_WINDOW || reply.format != 32)
        return std::nullopt;
    if (reply.cut) {
        // More windows than are kept: the front-most, at the end.
        xcb_connection_t *c = m_connection.get();
        // A zero-length read returns no data, and its bytes_after is the whole property's size.
        const XcbReply<xcb_get_property_reply_t> size(xcb_get_property_reply(
            c, xcb_get_property(c, 0, m_connection.root(), atom, XCB_ATOM_WINDOW, 0, 0), nullptr));
        ++m_cost.requests;
        const quint32 items = size ? size->bytes_after / 4 : 0;
        // For a list of N ids with N above mostWindows, the reread starts at item N − mostWindows
        // and gets the last mostWindows ids.
        if (items > quint32(WindowPropertyDecoder::mostWindows))
            reply = takeProperty(askProperty(m_connection.root(), atom, longest,
                                             items - quint32(WindowPropertyDecoder::mostWindows)));
    }
    return WindowPropertyDecoder::ids(reply);
}

void XcbWindowCache::readTree()
{
    m_treeStale = false;
    m_membershipStale = true;
    xcb_connection_t *c = m_connection.get();
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, m_connection.root()), nullptr));
    ++m_cost.requests;
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // The front-most ones when there are too many.
    const int first = std::max(0, count - int(WindowPropertyDecoder::mostWindows));
    m_stack = QList<xcb_window_t>(children + first, children + count);

    struct Asked
    {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    QList<Asked> asked;
    QHash<xcb_window_t, TopLevel> listed;
    listed.reserve(m_stack.size());
    xcb_window_t below = XCB_WINDOW_NONE;
    // A known root child keeps its frame and viewable flag, which configure and map events keep
    // current; only new ones cost two requests.
    for (const xcb_window_t window : std::as_const(m_stack)) {
        if (const auto known = m_topLevels.constFind(window); known != m_topLevels.cend()) {
            TopLevel top = *known;
            top.below = below;
            listed.insert(window, top);
        } else {
            asked.append({window, xcb_get_window_attributes(c, window), xcb_get_geometry(c, window)});
            m_cost.requests += 2;
        }
        below = window;
    }
    for (const Asked &one : std::as_const(asked)) {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, one.attributes, nullptr));
        const XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, one.geometry, nullptr));
        // Gone meanwhile.
        if (!attributes || !geometry)
            continue;
        TopLevel top;
        top.frame = frameOf(geometry->x, geometry->y, geometry->width, geometry->height, geometry->border_width);
        top.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        top.overrideRedirect = attributes->override_redirect;
        listed.insert(one.window, top);
    }
    // The stacking order stands as listed; the new ones learn theirs.
    below = XCB_WINDOW_NONE;
    // This second pass sets below for every listed window, new ones included, from the order
    // m_stack holds.
    for (const xcb_window_t window : std::as_const(m_stack)) {
        if (const auto top = listed.find(window); top != listed.end())
            top->below = below;
        below = window;
    }
    // Windows no longer root children drop out here.
    m_topLevels = std::move(listed);
}

void XcbWindowCache::forgetUnlisted()
{
    m_membershipStale = false;
    // Kept: the listed clients, the active window, and whatever else the
    // screen shows (menus, pop-ups, tooltips).
    QSet<xcb_window_t> wanted(m_clientList.cbegin(), m_clientList.cend());
    if (m_active != XCB_WINDOW_NONE)
        wanted.insert(m_active);
    // Frames of managed clients are excluded so a window manager's frame is not mistaken for an
    // unmanaged window.
    QSet<xcb_window_t> framing;
    for (const Client &client : std::as_const(m_windows)) {
        if (client.managed && client.topLevel != XCB_WINDOW_NONE)
            framing.insert(client.topLevel);
    }
    QSet<xcb_window_t> unmanaged;
    for (auto top = m_topLevels.cbegin(); top != m_topLevels.cend(); ++top) {
        // Viewable root children that are neither a managed client's frame nor listed are the
        // unmanaged ones; a managed client that was not reparented is in wanted and so stays
        // managed.
        if (top->viewable && !framing.contains(top.key()) && !wanted.contains(top.key()))
            unmanaged.insert(top.key());
    }
    for (auto client = m_windows.begin(); client != m_windows.end();) {
        // A window that is neither wanted nor unmanaged is erased here.
        if (wanted.contains(client.key()) || unmanaged.contains(client.key())) {
            const bool managed = wanted.contains(client.key());
            // Managed now: its title and the rest are read too.
            if (managed && !client->managed)
                client->propertiesRead = false;
            client->managed = managed;
            ++client;
        } else {
            client = m_windows.erase(client);
        }
    }
    // Processes no window names any more are read again if one comes back.
    m_processes.trim(2 * WindowPropertyDecoder::mostWindows);
    // New clients are added after the erase loop, so an existing client only changes its managed
    // flag.
    auto add = [this](xcb_window_t window, bool managed) {
        if (m_windows.contains(window))
            return;
        Client client;
        client.managed = managed;
        client.info.windowId = window;
        // An unmanaged window is itself a root child, so it is its own frame.
        if (!managed)
            client.topLevel = window;
        m_windows.insert(window, client);
        // Selected before its properties are read, so no change in between is missed.
        watch(window);
    };
    for (const xcb_window_t window : std::as_const(wanted))
        add(window, true);
    for (const xcb_window_t window : std::as_const(unmanaged))
        add(window, false);
}

void XcbWindowCache::watch(xcb_window_t window)
{
    // Unchecked: a window gone meanwhile answers with an error event, which
    // is dropped. The properties read after it come after the selection, so
    // no change between is missed.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Structure events bring this window's map, unmap, destroy and reparent, which apply uses for
    // the client's own state.
    xcb_change_window_attributes(m_connection.get(), window, XCB_CW_EVENT_MASK, &mask);
    ++m_cost.requests;
}

xcb_get_property_cookie_t XcbWindowCache::askProperty(xcb_window_t window, xcb_atom_t atom, qsizetype longestBytes,
                                                      quint32 offsetItems)
{
    ++m_cost.requests;
    // In 32-bit units, rounded up; the server cuts the rest.
    const auto units = quint32((longestBytes + 3) / 4);
    return xcb_get_property(m_connection.get(), 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, offsetItems, units);
}

PropertyReply XcbWindowCache::takeProperty(xcb_get_property_cookie_t cookie, xcb_generic_error_t **error)
{
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection.get(), cookie, error));
    PropertyReply read;
    // No reply, or the property does not exist, gives an empty PropertyReply.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return read;
    const int length = xcb_get_property_value_length(reply.get());
    m_cost.propertyBytes += length;
    read.type = reply->type;
    read.format = reply->format;
    read.value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
    // Set when the property held more than was asked for.
    read.cut = reply->bytes_after > 0;
    return read;
}

void XcbWindowCache::readProperties(const QList<xcb_window_t> &windows)
{
    xcb_connection_t *c = m_connection.get();
    xcb_ewmh_connection_t *ewmh = m_connection.ewmh();
    constexpr qsizetype title = WindowPropertyDecoder::longestTitle;
    constexpr qsizetype name = WindowPropertyDecoder::longestName;
    // Each atom in _NET_WM_STATE is 4 bytes.
    constexpr qsizetype atoms = WindowPropertyDecoder::mostAtoms * 4;
    struct Asked
    {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t netName, wmName, wmClass, pid, state, transientFor, gtkId, kdeFile;
    };
    // Everything asked at once: the replies come back in one round trip.
    QList<Asked> asked;
    asked.reserve(windows.size());
    QList<bool> managed;
    managed.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        Asked one{};
        one.attributes = xcb_get_window_attributes(c, window);
        ++m_cost.requests;
        one.wmClass = askProperty(window, XCB_ATOM_WM_CLASS, name);
        one.pid = askProperty(window, ewmh->_NET_WM_PID, 4);
        one.transientFor = askProperty(window, XCB_ATOM_WM_TRANSIENT_FOR, 4);
        // A menu or tooltip needs no more than whose it is.
        const auto client = m_windows.constFind(window);
        // managed runs parallel to asked, so replies are taken for exactly the cookies sent.
        managed.append(client != m_windows.cend() && client->managed);
        if (managed.last()) {
            one.netName = askProperty(window, ewmh->_NET_WM_NAME, title);
            one.wmName = askProperty(window, XCB_ATOM_WM_NAME, title);
            one.state = askProperty(window, ewmh->_NET_WM_STATE, atoms);
            one.gtkId = askProperty(window, m_gtkApplicationId, name);
            one.kdeFile = askProperty(window, m_kdeDesktopFile, name);
        }
        asked.append(one);
    }
    QList<xcb_window_t> withoutPid;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const Asked &one = asked.at(i);
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, one.attributes, nullptr));
        WindowPropertyDecoder::Replies replies;
        // Every reply is taken before the client checks below, so no cookie is left waiting when a
        // window is skipped.
        replies.wmClass = takeProperty(one.wmClass);
        replies.pid = takeProperty(one.pid);
        replies.transientFor = takeProperty(one.transientFor);
        if (managed.at(i)) {
            replies.netName = takeProperty(one.netName);
            replies.wmName = takeProperty(one.wmName);
            replies.state = takeProperty(one.state);
            replies.gtkApplicationId = takeProperty(one.gtkId);
            replies.kdeDesktopFile = takeProperty(one.kdeFile);
        }
        const auto client = m_windows.find(windows.at(i));
        if (client == m_windows.end())
            continue;
        // Gone meanwhile: its destruction is on its way.
        if (!attributes) {
            // An attributes error means the window is gone; the destroy event still to come finds
            // nothing left to remove.
            m_windows.erase(client);
            continue;
        }
        bool hidden = false;
        const WindowInfo read = WindowPropertyDecoder::windowInfo(windows.at(i), replies, m_atoms, &hidden);
        const qint64 oldPid = client->info.pid;
        // firstRead is true only on the client's first read.
        const bool firstRead = !std::exchange(client->everRead, true);
        client->info.title = read.title;
        client->info.wmInstance = read.wmInstance;
        client->info.wmClass = read.wmClass;
        client->info.pid = read.pid;
        client->hidden = hidden;
        client->mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        client->transientFor = WindowPropertyDecoder::firstId(replies.transientFor);
        client->gtkApplicationId = WindowPropertyDecoder::text(replies.gtkApplicationId, m_atoms, name).trimmed();
        client->kdeDesktopFile = WindowPropertyDecoder::text(replies.kdeDesktopFile, m_atoms, name).trimmed();
        client->propertiesRead = true;
        // Judged again: its class or ids may have changed.
        client->detailsGeneration.reset();
        // A pid met anew may be another process than the one read before.
        if (read.pid > 0 && (firstRead || read.pid != oldPid))
            m_processes.renew(read.pid);
        // Cleared on every read and filled again below only for windows that name no pid.
        client->resourcePid = 0;
        if (read.pid == 0)
            withoutPid.append(windows.at(i));
    }

    // A client that names no pid: the X-Resource extension knows which
    // process holds its connection.
    const xcb_query_extension_reply_t *resource = xcb_get_extension_data(c, &xcb_res_id);
    // Nothing to ask, or no extension to ask: windows without a pid keep resourcePid at 0.
    if (withoutPid.isEmpty() || !resource || !resource->present)
        return;
    QList<xcb_res_query_client_ids_cookie_t> pidCookies;
    for (const xcb_window_t window : std::as_const(withoutPid)) {
        const xcb_res_client_id_spec_t askedFor{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        pidCookies.append(xcb_res_query_client_ids(c, 1, &askedFor));
        ++m_cost.requests;
    }
    for (qsizetype i = 0; i < withoutPid.size(); ++i) {
        const XcbReply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(c, pidCookies.at(i), nullptr));
        const auto client = m_windows.find(withoutPid.at(i));
        if (!reply || client == m_windows.end())
            continue;
        // Only the owner's process id was asked for, so every id answered is one.
        for (xcb_res_client_id_value_iterator_t id = xcb_res_query_client_ids_ids_iterator(reply.get()); id.rem;
             xcb_res_client_id_value_next(&id)) {
            if (xcb_res_client_id_value_value_length(id.data) >= 1) {
                const quint32 pid = *xcb_res_client_id_value_value(id.data);
                // 0 and ids above the largest positive signed 32-bit value are dropped as 0.
                client->resourcePid = pid > 0 && pid <= 0x7fffffffu ? qint64(pid) : 0;
                if (client->resourcePid > 0)
                    m_processes.renew(client->resourcePid);
                break;
            }
        }
    }
}

void XcbWindowCache::findTopLevels(const QList<xcb_window_t> &windows)
{
    // The frame is the client's ancestor that is a child of the root (the
    // client itself when the window manager did not reparent it); all
    // clients climb a level at a time together.
    xcb_connection_t *c = m_connection.get();
    QList<std::pair<xcb_window_t, xcb_window_t>> climbing; // client, window reached
    for (const xcb_window_t window : windows)
        climbing.append({window, window});
    // Each level is one batch of query-tree requests for every climbing window, and at most
    // maxFrameDepth levels are climbed.
    for (int depth = 0; depth < maxFrameDepth && !climbing.isEmpty(); ++depth) {
        QList<xcb_query_tree_cookie_t> cookies;
        for (const auto &[client, reached] : std::as_const(climbing)) {
            cookies.append(xcb_query_tree(c, reached));
            ++m_cost.requests;
        }
        QList<std::pair<xcb_window_t, xcb_window_t>> higher;
        for (qsizetype i = 0; i < climbing.size(); ++i) {
            const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookies.at(i), nullptr));
            const auto [client, reached] = climbing.at(i);
            // A failed query drops the window from the climb; it stays unplaced and is climbed
            // again at a later pass.
            if (!tree)
                continue;
            // Client C inside frame F: the first level gives parent F, the second gives parent
            // root, so F becomes C's topLevel.
            if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
                if (const auto found = m_windows.find(client); found != m_windows.end())
                    found->topLevel = reached;
                // A frame not yet listed: the tree is read again.
                if (!m_topLevels.contains(reached))
                    m_treeStale = true;
            } else {
                higher.append({client, tree->parent});
            }
        }
        // Windows still climbing after maxFrameDepth levels stay unplaced.
        climbing = higher;
    }
}

void XcbWindowCache::identify(Client &client)
{
    // A client never read has no class or pid to judge by.
    if (!client.everRead)
        return;
    // _NET_WM_PID is preferred; the X-Resource pid stands in when the window names none.
    const qint64 pid = client.info.pid > 0 ? client.info.pid : client.resourcePid;
    const std::optional<ProcessDetailsCache::Details> details =
        pid > 0 ? m_processes.find(pid, m_processDeadline) : std::nullopt;
    // Its process still being read: judged by its class meanwhile, and
    // again once the read lands.
    const quint64 generation = details ? details->generation : 0;
    // With no details the generation is 0, so a client judged by class alone waits until its
    // process details land.
    if (client.detailsGeneration == generation)
        return;
    client.detailsGeneration = generation;
    client.executableName = details ? details->name : QString();
    // WindowInfo speaks of _NET_WM_PID alone.
    client.info.processName = client.info.pid > 0 ? client.executableName : QString();
    // Declared ids are handed over in this order: GTK application id, KDE desktop file, flatpak
    // app id.
    const QStringList declaredIds{client.gtkApplicationId, client.kdeDesktopFile,
                                  details ? details->flatpakAppId : QString()};
    const AppIdentity app = m_entries.identify(declaredIds, client.info.wmInstance, client.info.wmClass);
    client.info.bundleId = app.bundleId;
    client.info.appName = app.appName;
}

bool XcbWindowCache::isShown(const Client &client) const
{
    const auto top = m_topLevels.constFind(client.topLevel);
    // Shown needs the client mapped, not hidden, and its frame known and viewable.
    return client.mapped && !client.hidden && top != m_topLevels.cend() && top->viewable;
}

WindowInfo XcbWindowCache::infoOf(const Client &client) const
{
    WindowInfo info = client.info;
    const auto top = m_topLevels.constFind(client.topLevel);
    // A client whose frame is unknown gets an empty QRect.
    info.frame = top != m_topLevels.cend() ? top->frame : QRect();
    info.isVisible = isShown(client);
    return info;
}

QList<WindowInfo> XcbWindowCache::clients() const
{
    QList<WindowInfo> list;
    list.reserve(m_clientList.size());
    // Kept in client-list order, bottom first, and only for clients read at least once.
    for (const xcb_window_t window : m_clientList) {
        if (const auto client = m_windows.constFind(window); client != m_windows.cend() && client->everRead)
            list.append(infoOf(*client));
    }
    return list;
}

std::optional<WindowInfo> XcbWindowCache::window(xcb_window_t window) const
{
    const auto client = m_windows.constFind(window);
    if (client == m_windows.cend() || !client->everRead)
        return std::nullopt;
    return infoOf(*client);
}

QList<ScreenWindow> XcbWindowCache::screenWindows() const
{
    // framed maps each managed frame to its client; byPid maps each pid to the first managed
    // client met in hash order.
    QHash<xcb_window_t, const Client *> framed;
    QHash<qint64, const Client *> byPid;
    for (const Client &client : m_windows) {
        if (!client.managed)
            continue;
        if (client.topLevel != XCB_WINDOW_NONE)
            framed.insert(client.topLevel, &client);
        const qint64 pid = client.info.pid > 0 ? client.info.pid : client.resourcePid;
        if (pid > 0 && !byPid.contains(pid))
            byPid.insert(pid, &client);
    }
    QList<ScreenWindow> shown;
    // m_stack is bottom to top, so the list comes out bottom first.
    for (const xcb_window_t window : m_stack) {
        const auto top = m_topLevels.constFind(window);
        // Unmapped frames and those with zero size are left out.
        if (top == m_topLevels.cend() || !top->viewable || top->frame.isEmpty())
            continue;
        ScreenWindow screen;
        screen.frame = top->frame;
        if (const Client *client = framed.value(window)) {
            // A hidden managed client's frame is left out entirely.
            if (client->hidden)
                continue;
            screen.owners.append(infoOf(*client));
            // ownerKnown is false until the owner's properties are read.
            screen.ownerKnown = client->everRead;
            shown.append(screen);
            continue;
        }
        const auto own = m_windows.constFind(window);
        // A shown root child that is neither a managed frame nor kept yet is listed with no owner.
        if (own == m_windows.cend()) {
            // Shown, but not taken in yet: whose it is is not known.
            screen.ownerKnown = false;
            shown.append(screen);
            continue;
        }
        screen.owners.append(infoOf(*own));
        screen.ownerKnown = own->everRead;
        // Its own _NET_WM_PID only: the X-Resource pid is of whichever
        // connection made it, which may serve many programs' windows.
        if (const Client *sameProcess = own->info.pid > 0 ? byPid.value(own->info.pid) : nullptr)
            screen.owners.append(infoOf(*sameProcess));
        // Up the transient-for chain, bounded and loop-safe.
        QSet<xcb_window_t> seen{window};
        // The seen set and the step count together bound the walk: a window naming itself or a
        // cycle stops at once.
        xcb_window_t next = own->transientFor;
        for (int step = 0; step < maxTransientChain && next != XCB_WINDOW_NONE && !seen.contains(next); ++step) {
            seen.insert(next);
            const auto parent = m_windows.constFind(next);
            if (parent == m_windows.cend())
                break;
            screen.owners.append(infoOf(*parent));
            next = parent->transientFor;
        }
        shown.append(screen);
    }
    return shown;
}

WindowSnapshot XcbWindowCache::snapshot() const
{
    WindowSnapshot snapshot;
    QSet<qint64> seenPids;
    QSet<QString> seenClasses;
    // Reversed so windows and applications come front-most first.
    for (auto window = m_clientList.crbegin(); window != m_clientList.crend(); ++window) {
        const auto client = m_windows.constFind(*window);
        if (client == m_windows.cend() || !client->everRead)
            continue;
        WindowInfo info = client->info;
        // The X-Resource pid stands in when the window names none.
        if (info.pid <= 0)
            info.pid = client->resourcePid;
        if (!client->hidden)
            snapshot.onScreen << OnScreenWindow{info.windowId, info.title, info.wmClass};
        // Windows whose process nobody names are grouped by their class.
        if (info.pid > 0 ? seenPids.contains(info.pid) : seenClasses.contains(info.wmClass))
            continue;
        if (info.pid > 0)
            seenPids.insert(info.pid);
        else
            seenClasses.insert(info.wmClass);
        RunningApplication app;
        app.pid = info.pid;
        app.localizedName = info.wmClass;
        app.executableName = client->executableName;
        // Class and executable both equal to zoomClass give zoomBundleId; any other window keeps
        // its class as bundle identifier.
        app.bundleIdentifier = info.wmClass == zoomClass && app.executableName == zoomClass ? zoomBundleId : info.wmClass;
        snapshot.applications << app;
    }
    return snapshot;
}

QString XcbWindowCache::readTitle(xcb_window_t window)
{
    xcb_ewmh_connection_t *ewmh = m_connection.ewmh();
    // Both requests are sent before either reply is taken, so the title costs one round trip.
    const xcb_get_property_cookie_t netName = askProperty(window, ewmh->_NET_WM_NAME, WindowPropertyDecoder::longestTitle);
    const xcb_get_property_cookie_t wmName = askProperty(window, XCB_ATOM_WM_NAME, WindowPropertyDecoder::longestTitle);
    const PropertyReply net = takeProperty(netName);
    return WindowPropertyDecoder::title(net, takeProperty(wmName), m_atoms);
}
