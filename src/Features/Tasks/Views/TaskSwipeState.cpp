/*
 * Drag moves the card offset leftward only; release, pin and close then set the offset and the
 * pinned flag together.
 */
#include "Features/Tasks/Views/TaskSwipeState.h"

bool TaskSwipeState::drag(QPointF translation)
{
    if (translation.x() >= 0 || translation == m_offset)
        return false;
    m_offset = translation;
    return true;
}

void TaskSwipeState::release(QPointF translation)
{
    // For example, a release at x -130 pins the card at -120, and a release at -80 closes it.
    if (translation.x() < pinThreshold) {
        m_offset.setX(pinnedOffset);
        m_pinned = true;
    } else {
        m_offset = QPointF();
        m_pinned = false;
    }
}

void TaskSwipeState::pin()
{
    m_offset = QPointF(pinnedOffset, 0);
    m_pinned = true;
}

void TaskSwipeState::close()
{
    m_offset = QPointF();
    m_pinned = false;
}
