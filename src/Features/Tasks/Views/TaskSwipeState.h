#pragma once

#include <QPointF>

// The swipe-to-delete rules of a task row, apart from drawing: the card
// follows leftward drags, the Delete button shows past -50, and a release
// past -100 pins the card at -120; anything else closes it.
class TaskSwipeState
{
public:
    static constexpr qreal revealThreshold = -50.0;
    static constexpr qreal pinThreshold = -100.0;
    static constexpr qreal pinnedOffset = -120.0;
    // A press must move this far before it counts as a drag.
    static constexpr qreal minimumDragDistance = 10.0;

    // The drag moved to `translation` (from where it started); only a
    // leftward one moves the card. True when the offset changed.
    bool drag(QPointF translation);
    // The drag ended at `translation`.
    void release(QPointF translation);
    // Pinned open (Delete from the keyboard), or closed.
    void pin();
    void close();

    QPointF offset() const { return m_offset; }
    bool isPinned() const { return m_pinned; }
    bool showsDeleteButton() const { return m_pinned || m_offset.x() < revealThreshold; }
    // The gap the shifted card uncovers, which the Delete button fills.
    qreal deleteButtonWidth() const { return m_offset.x() < 0 ? -m_offset.x() : 0.0; }

private:
    QPointF m_offset;
    bool m_pinned = false;
};
