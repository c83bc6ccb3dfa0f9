#pragma once

#include "Platform/WindowList/WindowInfo.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class DomainFilteringManager;

// What the screen activity tracker last read of each browser window: the
// address it showed, and the title the window had when it was read. The
// screen recorder asks it which browser windows to black out, and it fails
// closed: a browser window counts as showing a blocked page until a reading
// at its current title found an allowed address (a browser whose address
// cannot be read at all stays masked). A reading is replaced,
// never cleared, so a frame taken while the next one runs stays masked as
// before. A browser draws a page a moment after its title and address bar
// change, so a window first read, or whose page changed, stays masked for
// settleTime after the reading that allows it: what it still shows may be
// the page before.
// Used on the GUI thread only.
class BrowserWindowAddresses
{
public:
    // A monotonic clock.
    using Clock = std::function<std::chrono::milliseconds()>;

    // Windows remembered at most; the longest unread are forgotten first
    // (a forgotten window counts as unread).
    static constexpr int maxWindows = 256;
    // How long a page first read, or that replaced another, stays masked after its reading:
    // the browser's drawing lags its title and address on a busy machine.
    static constexpr std::chrono::milliseconds settleTime{2000};

    // On the steady clock unless `clock` is given.
    explicit BrowserWindowAddresses(Clock clock = {});

    struct Reading
    {
        // The window's title when the address was read.
        QString title;
        // What was read; none when the browser showed no address we could find.
        std::optional<QString> address;
    };

    // The address `window` showed at `title`, replacing what was read before.
    void record(quint32 windowId, const QString &title, std::optional<QString> address);
    std::optional<Reading> reading(quint32 windowId) const;
    // Whether a frame must not show `window`: a browser whose address at its
    // current title is blocked, not read yet or unreadable, or whose title
    // names a blocked address. Other apps' windows are never masked here.
    bool mustMask(const WindowInfo &window, const DomainFilteringManager &domains) const;

private:
    struct Entry
    {
        Reading reading;
        quint64 recordedAt = 0;
        // Masked until then whatever the reading says: its page has just replaced another.
        std::chrono::milliseconds settlesAt{0};
    };

    const Clock m_clock;
    QHash<quint32, Entry> m_readings;
    quint64 m_recorded = 0;
};
