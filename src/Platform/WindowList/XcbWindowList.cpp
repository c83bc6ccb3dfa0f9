#include "Platform/WindowList/XcbWindowList.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>

XcbWindowList::XcbWindowList(std::unique_ptr<EwmhConnection> connection, QObject *parent)
    : WindowList(parent)
    , m_connection(std::move(connection))
    , m_reader(*m_connection, m_entries)
    , m_snapshotReader(*m_connection)
{
    // Only the root's property changes: _NET_ACTIVE_WINDOW lives there.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection->get(), m_connection->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection->get());

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection->get()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { handleEvents(true); });
    m_queuedEvents = new QTimer(this);
    m_queuedEvents->setSingleShot(true);
    m_queuedEvents->setInterval(0);
    connect(m_queuedEvents, &QTimer::timeout, this, [this] { handleEvents(false); });

    if (const std::optional<WindowInfo> front = activeWindow()) {
        m_frontBundleId = front->bundleId;
        m_frontPid = front->pid;
        watchWindow(front->windowId);
    }
}

XcbWindowList::~XcbWindowList() = default;

bool XcbWindowList::isAvailable() const
{
    return !m_connection->hasError();
}

QString XcbWindowList::unavailableReason() const
{
    return isAvailable() ? QString() : QStringLiteral("the connection to the X server broke");
}

xcb_window_t XcbWindowList::activeWindowId() const
{
    xcb_ewmh_connection_t *ewmh = m_connection->ewmh();
    xcb_window_t window = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(ewmh, xcb_ewmh_get_active_window(ewmh, m_connection->screenNumber()),
                                          &window, nullptr))
        return XCB_WINDOW_NONE;
    return window;
}

QList<xcb_window_t> XcbWindowList::clientWindows() const
{
    return readClientWindows().value_or(QList<xcb_window_t>());
}

std::optional<QList<xcb_window_t>> XcbWindowList::readClientWindows() const
{
    xcb_ewmh_connection_t *ewmh = m_connection->ewmh();
    const int screen = m_connection->screenNumber();
    xcb_ewmh_get_windows_reply_t clients{};
    if (!xcb_ewmh_get_client_list_stacking_reply(ewmh, xcb_ewmh_get_client_list_stacking(ewmh, screen), &clients,
                                                 nullptr)
        // Not every window manager keeps the stacking order.
        && !xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, screen), &clients, nullptr))
        return {};
    QList<xcb_window_t> windows(clients.windows, clients.windows + clients.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return windows;
}

std::optional<WindowInfo> XcbWindowList::activeWindow() const
{
    if (!isAvailable())
        return std::nullopt;
    const xcb_window_t window = activeWindowId();
    std::optional<WindowInfo> info = window == XCB_WINDOW_NONE ? std::nullopt : m_reader.read(window);
    scheduleQueuedEvents();
    return info;
}

QList<WindowInfo> XcbWindowList::windows() const
{
    QList<WindowInfo> list;
    if (!isAvailable())
        return list;
    for (const xcb_window_t window : clientWindows()) {
        if (std::optional<WindowInfo> info = m_reader.read(window))
            list << *info;
    }
    scheduleQueuedEvents();
    return list;
}

bool XcbWindowList::windowExists(quint32 windowId) const
{
    if (!isAvailable())
        return false;
    xcb_connection_t *c = m_connection->get();
    // The server answers for any window it still knows, mapped or not.
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(windowId)), nullptr);
    const bool exists = attributes != nullptr;
    std::free(attributes);
    scheduleQueuedEvents();
    return exists;
}

std::optional<WindowSnapshot> XcbWindowList::snapshot() const
{
    if (!isAvailable())
        return std::nullopt;
    const std::optional<QList<xcb_window_t>> stacking = readClientWindows();
    std::optional<WindowSnapshot> read;
    if (stacking && !m_connection->hasError())
        read = m_snapshotReader.read(*stacking);
    scheduleQueuedEvents();
    return read;
}

QString XcbWindowList::windowTitle(quint32 windowId) const
{
    if (!isAvailable())
        return {};
    const QString title = m_reader.title(xcb_window_t(windowId));
    scheduleQueuedEvents();
    return title;
}

void XcbWindowList::scheduleQueuedEvents() const
{
    if (!m_queuedEvents->isActive())
        m_queuedEvents->start();
}

void XcbWindowList::handleEvents(bool socketReadable)
{
    xcb_connection_t *c = m_connection->get();
    xcb_ewmh_connection_t *ewmh = m_connection->ewmh();
    bool activeChanged = false;
    bool titleChanged = false;
    // Reads what the socket holds once, then only what is already queued.
    xcb_generic_event_t *event = socketReadable ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c);
    while (event) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            activeChanged = activeChanged
                            || (property->window == m_connection->root() && property->atom == ewmh->_NET_ACTIVE_WINDOW);
            titleChanged = titleChanged
                           || (property->window == m_watchedWindow && m_watchedWindow != XCB_WINDOW_NONE
                               && (property->atom == ewmh->_NET_WM_NAME || property->atom == XCB_ATOM_WM_NAME));
        }
        std::free(event);
        event = xcb_poll_for_queued_event(c);
    }
    if (m_connection->hasError()) {
        // The server went away: nothing more will come.
        m_notifier->setEnabled(false);
        return;
    }
    // However many events came, one announcement at most.
    if (activeChanged)
        followActiveWindow(titleChanged);
    else if (titleChanged)
        Q_EMIT activeWindowChanged();
}

void XcbWindowList::followActiveWindow(bool titleChanged)
{
    const std::optional<WindowInfo> front = activeWindow();
    // No window in front (one closed, the desktop clicked): the app stays
    // what it was until another one's window comes.
    if (!front) {
        if (titleChanged)
            Q_EMIT activeWindowChanged();
        return;
    }
    const bool windowChanged = front->windowId != m_watchedWindow;
    watchWindow(front->windowId);
    if (front->bundleId == m_frontBundleId && front->pid == m_frontPid) {
        if (windowChanged || titleChanged)
            Q_EMIT activeWindowChanged();
        return;
    }
    m_frontBundleId = front->bundleId;
    m_frontPid = front->pid;
    Q_EMIT appActivated(*front);
}

void XcbWindowList::watchWindow(xcb_window_t window)
{
    if (window == m_watchedWindow)
        return;
    xcb_connection_t *c = m_connection->get();
    // Unchecked: a window gone meanwhile answers with an error event, which
    // the event loop drops.
    if (m_watchedWindow != XCB_WINDOW_NONE && m_watchedWindow != m_connection->root()) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, m_watchedWindow, XCB_CW_EVENT_MASK, &none);
    }
    m_watchedWindow = window;
    if (window != XCB_WINDOW_NONE && window != m_connection->root()) {
        // Checked, so the server has taken the selection before anyone hears
        // of the new window: a title set by another client right after is
        // never missed. A window gone meanwhile answers with an error.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask)));
    }
    xcb_flush(c);
}
