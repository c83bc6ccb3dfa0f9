#include "ActivityTracking/ScreenActivity/BrowserWindowAddresses.h"

#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"

#include <algorithm>

BrowserWindowAddresses::BrowserWindowAddresses(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }))
{
}

void BrowserWindowAddresses::record(quint32 windowId, const QString &title, std::optional<QString> address)
{
    // A first reading, or another page (another tab, or the same title at
    // another address): the window may still show what it showed unread.
    std::chrono::milliseconds settlesAt = m_clock() + settleTime;
    if (const auto before = m_readings.constFind(windowId); before != m_readings.cend()) {
        if (before->reading.title == title && before->reading.address == address)
            settlesAt = before->settlesAt;
    } else if (m_readings.size() >= maxWindows) {
        const auto oldest = std::min_element(m_readings.cbegin(), m_readings.cend(), [](const Entry &a, const Entry &b) {
            return a.recordedAt < b.recordedAt;
        });
        m_readings.remove(oldest.key());
    }
    m_readings.insert(windowId, Entry{Reading{title, std::move(address)}, ++m_recorded, settlesAt});
}

std::optional<BrowserWindowAddresses::Reading> BrowserWindowAddresses::reading(quint32 windowId) const
{
    const auto found = m_readings.constFind(windowId);
    if (found == m_readings.cend())
        return std::nullopt;
    return found->reading;
}

bool BrowserWindowAddresses::mustMask(const WindowInfo &window, const DomainFilteringManager &domains) const
{
    // Known by its desktop id or WM_CLASS, as the text reader knows it.
    if (!BrowserURLExtractor::isBrowserWindow(window))
        return false;
    // The title alone may give the page away, whatever was read before.
    if (!window.title.isEmpty()
        && (domains.isDomainBlocked(BrowserURLExtractor::extractURLFromWindowTitle(window.title))
            || domains.isDomainBlocked(window.title)))
        return true;
    const auto found = m_readings.constFind(window.windowId);
    // Never read, or the page changed since (another tab, another page):
    // unknown until the tracker has read it. A reading that found no
    // address (the browser's accessibility is off) leaves it unknown too.
    if (found == m_readings.cend() || found->reading.title != window.title || !found->reading.address)
        return true;
    return domains.isDomainBlocked(found->reading.address) || m_clock() < found->settlesAt;
}
