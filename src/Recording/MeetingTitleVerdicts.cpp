/*
 * Caches the title rule's verdict per pair of window number and title, counting each fresh
 * judgement, and prunes the cache down to the windows currently on screen.
 */
#include "Recording/MeetingTitleVerdicts.h"

#include "Recording/MeetingWindowRules.h"

bool MeetingTitleVerdicts::isMeetingWindow(const OnScreenWindow &window)
{
    const WindowTitle key{window.number, window.title};
    // A retitled window has a new key, so it is judged again and counted again.
    if (const auto known = m_verdicts.constFind(key); known != m_verdicts.cend())
        return *known;
    ++m_judgements;
    const bool meeting = MeetingWindowRules::isMeetingWindowTitle(window.title);
    m_verdicts.insert(key, meeting);
    return meeting;
}

void MeetingTitleVerdicts::keepOnly(const QList<OnScreenWindow> &onScreen)
{
    // Rebuilt rather than erased in place; windows that are on screen but were never judged are
    // not added.
    QHash<WindowTitle, bool> kept;
    for (const OnScreenWindow &window : onScreen) {
        const WindowTitle key{window.number, window.title};
        if (const auto known = m_verdicts.constFind(key); known != m_verdicts.cend())
            kept.insert(key, *known);
    }
    m_verdicts = std::move(kept);
}
