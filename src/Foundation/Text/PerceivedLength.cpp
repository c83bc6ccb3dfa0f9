/*
 * Counts grapheme clusters with Qt's boundary finder. Each step moves to the next boundary, and
 * the boundary at the start is not counted, so "ok" gives two.
 */
#include "Foundation/Text/PerceivedLength.h"

#include <QTextBoundaryFinder>

qsizetype PerceivedLength::of(const QString &text)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (boundaries.toNextBoundary() != -1)
        ++count;
    return count;
}
