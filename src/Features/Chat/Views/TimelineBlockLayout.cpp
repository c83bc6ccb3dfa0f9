/*
 * Caches height and minimum height for up to three widths, overwriting the slots in turn, and
 * clears them all whenever the layout is invalidated.
 */
#include "Features/Chat/Views/TimelineBlockLayout.h"

int TimelineBlockLayout::heightForWidth(int width) const
{
    return heightsFor(width).height;
}

int TimelineBlockLayout::minimumHeightForWidth(int width) const
{
    return heightsFor(width).minimum;
}

void TimelineBlockLayout::invalidate()
{
    m_cache.fill(Heights{});
    QVBoxLayout::invalidate();
}

const TimelineBlockLayout::Heights &TimelineBlockLayout::heightsFor(int width) const
{
    for (const Heights &heights : m_cache) {
        if (heights.width == width)
            return heights;
    }
    Heights &slot = m_cache[m_next];
    m_next = (m_next + 1) % m_cache.size();
    // minimum is 0 only until the next line, whose call back into heightForWidth finds this slot
    // by its width.
    slot = {width, QVBoxLayout::heightForWidth(width), 0};
    // The box layout's minimum asks for the height again, which is now known.
    slot.minimum = QVBoxLayout::minimumHeightForWidth(width);
    return slot;
}
