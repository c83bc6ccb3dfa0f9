#pragma once

#include "Platform/WindowList/ProcessDetailsCache.h"
#include "Platform/WindowList/ScreenWindow.h"
#include "Platform/WindowList/WindowInfo.h"
#include "Platform/WindowList/WindowPropertyDecoder.h"
#include "Platform/WindowList/WindowSnapshot.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <xcb/xcb.h>

#include <optional>

class DesktopEntryIndex;
class EwmhConnection;

// What the X server says of the desktop's windows, kept between passes and
// read again only where it changed: the root's client list, stacking and
// active window when their properties change, a window's properties when
// it says they changed, the root's children (what the screen shows) as the
// server reports them created, moved, mapped, restacked or gone. A pass
// when nothing changed costs one round trip and no /proc read, however many
// windows there are; what changed is asked for all at once. Everything read
// of another client is bounded (WindowPropertyDecoder).
class XcbWindowCache
{
public:
    // What the cache asked for so far, for the tests of a pass's cost.
    struct Cost
    {
        qint64 requests = 0;
        qint64 propertyBytes = 0;
        qint64 processReads = 0;
    };

    XcbWindowCache(const EwmhConnection &connection, const DesktopEntryIndex &entries);

    // Takes the events the socket holds (when `socketReadable`) and those
    // already queued, and forgets what they changed.
    void takeEvents(bool socketReadable);
    // Whether _NET_ACTIVE_WINDOW changed since last asked.
    bool takeActiveChanged();
    // Whether `window`'s title changed since last asked (of any window).
    bool takeRetitled(xcb_window_t window);

    // Brings what is kept up to date with the server, reading at most
    // mostWindowsReadPerPass windows anew: thousands of windows met at once
    // are taken in over several passes, the window in front first.
    void refresh();
    // Whether windows wait to be read at the next pass. Until then the
    // lists leave them out, and the screen's shows them with no owner known.
    bool behind() const { return m_behind; }

    static constexpr qsizetype mostWindowsReadPerPass = 256;

    xcb_window_t activeWindow() const { return m_active; }
    // The managed windows, bottom first.
    QList<WindowInfo> clients() const;
    std::optional<WindowInfo> window(xcb_window_t window) const;
    QList<ScreenWindow> screenWindows() const;
    WindowSnapshot snapshot() const;

    // One window's title asked of the server now.
    QString readTitle(xcb_window_t window);

    Cost cost() const;

private:
    struct Client
    {
        WindowInfo info;
        // The pid the X-Resource extension gives for a window that names
        // none; 0 otherwise.
        qint64 resourcePid = 0;
        // /proc/<pid>/comm of that pid or _NET_WM_PID.
        QString executableName;
        bool hidden = false;
        bool mapped = false;
        bool managed = false;
        xcb_window_t transientFor = XCB_WINDOW_NONE;
        QString gtkApplicationId;
        QString kdeDesktopFile;
        // Stale once the window says a property changed.
        bool propertiesRead = false;
        bool everRead = false;
        // The root's child it is drawn in (its frame); none until found.
        xcb_window_t topLevel = XCB_WINDOW_NONE;
        // The process details its app was judged with; redone when they change.
        std::optional<quint64> detailsGeneration;
    };
    struct TopLevel
    {
        QRect frame;
        bool viewable = false;
        bool overrideRedirect = false;
        // The sibling right below it when last listed: a change restacked it.
        xcb_window_t below = XCB_WINDOW_NONE;
    };

    void apply(const xcb_generic_event_t *event);
    void sync();
    void readRootProperties();
    void readTree();
    void forgetUnlisted();
    QList<xcb_window_t> readingOrder() const;
    // Those of `order` that are `wanted`, at most `budget`, which they use
    // up; the cache is behind when more were wanted.
    template<typename Wanted>
    QList<xcb_window_t> takeWithin(const QList<xcb_window_t> &order, qsizetype &budget, const Wanted &wanted);
    void readProperties(const QList<xcb_window_t> &windows);
    void findTopLevels(const QList<xcb_window_t> &windows);
    void watch(xcb_window_t window);
    void identify(Client &client);
    WindowInfo infoOf(const Client &client) const;
    bool isShown(const Client &client) const;

    xcb_get_property_cookie_t askProperty(xcb_window_t window, xcb_atom_t atom, qsizetype longestBytes,
                                          quint32 offsetItems = 0);
    PropertyReply takeProperty(xcb_get_property_cookie_t cookie, xcb_generic_error_t **error = nullptr);
    // A window list property, its front-most items kept when it is too long.
    std::optional<QList<xcb_window_t>> readWindowList(xcb_atom_t atom);

    const EwmhConnection &m_connection;
    const DesktopEntryIndex &m_entries;
    ProcessDetailsCache m_processes;
    WindowPropertyDecoder::Atoms m_atoms;
    xcb_atom_t m_gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t m_kdeDesktopFile = XCB_ATOM_NONE;

    QHash<xcb_window_t, Client> m_windows;
    QHash<xcb_window_t, TopLevel> m_topLevels;
    // The root's children, bottom first.
    QList<xcb_window_t> m_stack;
    // _NET_CLIENT_LIST_STACKING (else _NET_CLIENT_LIST), bottom first.
    QList<xcb_window_t> m_clientList;
    xcb_window_t m_active = XCB_WINDOW_NONE;

    bool m_rootStale = true;
    bool m_treeStale = true;
    bool m_membershipStale = true;
    bool m_activeChanged = false;
    bool m_behind = false;
    QSet<xcb_window_t> m_retitled;
    // How long a pass waits for /proc reads under way, in all.
    QDeadlineTimer m_processDeadline;
    Cost m_cost;
};
