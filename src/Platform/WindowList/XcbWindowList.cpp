#include "Platform/WindowList/XcbWindowList.h"

#include "Platform/X11/XcbReply.h"

#include <QSocketNotifier>
#include <QTimer>

XcbWindowList::XcbWindowList(std::unique_ptr<EwmhConnection> connection, QObject *parent)
    : WindowList(parent)
    , m_connection(std::move(connection))
    , m_cache(std::make_unique<XcbWindowCache>(*m_connection, m_entries))
{
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection->get()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { handleEvents(true); });
    m_queuedEvents = new QTimer(this);
    m_queuedEvents->setSingleShot(true);
    m_queuedEvents->setInterval(0);
    connect(m_queuedEvents, &QTimer::timeout, this, [this] { handleEvents(false); });
    // Windows left for later passes are taken in a turn of the event loop
    // at a time, with or without a caller asking.
    m_catchUp = new QTimer(this);
    m_catchUp->setSingleShot(true);
    m_catchUp->setInterval(0);
    connect(m_catchUp, &QTimer::timeout, this, [this] {
        m_cache->refresh();
        afterRead();
    });

    if (const std::optional<WindowInfo> front = activeWindow()) {
        m_frontBundleId = front->bundleId;
        m_frontPid = front->pid;
        m_watchedWindow = front->windowId;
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

std::optional<WindowInfo> XcbWindowList::activeWindow() const
{
    if (!isAvailable())
        return std::nullopt;
    m_cache->refresh();
    const xcb_window_t window = m_cache->activeWindow();
    std::optional<WindowInfo> info = window == XCB_WINDOW_NONE ? std::nullopt : m_cache->window(window);
    afterRead();
    return info;
}

QList<WindowInfo> XcbWindowList::windows() const
{
    if (!isAvailable())
        return {};
    m_cache->refresh();
    QList<WindowInfo> list = m_cache->clients();
    afterRead();
    return list;
}

bool XcbWindowList::windowExists(quint32 windowId) const
{
    if (!isAvailable())
        return false;
    xcb_connection_t *c = m_connection->get();
    // The server answers for any window it still knows, mapped or not.
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(windowId)), nullptr));
    const bool exists = attributes != nullptr;
    afterRead();
    return exists;
}

std::optional<WindowSnapshot> XcbWindowList::snapshot() const
{
    if (!isAvailable())
        return std::nullopt;
    m_cache->refresh();
    std::optional<WindowSnapshot> read;
    if (!m_connection->hasError())
        read = m_cache->snapshot();
    afterRead();
    return read;
}

QString XcbWindowList::windowTitle(quint32 windowId) const
{
    if (!isAvailable())
        return {};
    // Asked of the server each time: a caller checks a title still holds.
    const QString title = m_cache->readTitle(xcb_window_t(windowId));
    afterRead();
    return title;
}

QList<ScreenWindow> XcbWindowList::screenWindows() const
{
    if (!isAvailable())
        return {};
    m_cache->refresh();
    QList<ScreenWindow> shown = m_cache->screenWindows();
    afterRead();
    return shown;
}

void XcbWindowList::afterRead() const
{
    if (!m_queuedEvents->isActive())
        m_queuedEvents->start();
    if (m_cache->behind() && !m_catchUp->isActive())
        m_catchUp->start();
}

void XcbWindowList::handleEvents(bool socketReadable)
{
    // Reads what the socket holds once, then only what is already queued.
    m_cache->takeEvents(socketReadable);
    if (m_connection->hasError()) {
        // The server went away: nothing more will come.
        m_notifier->setEnabled(false);
        return;
    }
    // However many events came, one announcement at most.
    const bool titleChanged = m_cache->takeRetitled(m_watchedWindow);
    if (m_cache->takeActiveChanged())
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
    m_watchedWindow = front->windowId;
    if (front->bundleId == m_frontBundleId && front->pid == m_frontPid) {
        if (windowChanged || titleChanged)
            Q_EMIT activeWindowChanged();
        return;
    }
    m_frontBundleId = front->bundleId;
    m_frontPid = front->pid;
    Q_EMIT appActivated(*front);
}
