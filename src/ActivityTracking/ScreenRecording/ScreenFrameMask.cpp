#include "ActivityTracking/ScreenRecording/ScreenFrameMask.h"

#include <QPainter>

QImage ScreenFrameMask::applyTo(QImage frame) const
{
    if (frame.isNull() || (!wholeFrame && areas.isEmpty()))
        return frame;
    if (wholeFrame) {
        frame.fill(Qt::black);
        return frame;
    }
    QPainter painter(&frame);
    for (const QRect &area : areas)
        painter.fillRect(area, Qt::black);
    return frame;
}
