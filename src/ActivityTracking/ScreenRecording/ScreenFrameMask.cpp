#include "ActivityTracking/ScreenRecording/ScreenFrameMask.h"

#include <QPainter>

ScreenFrameMask ScreenFrameMask::unitedWith(const ScreenFrameMask &other) const
{
    ScreenFrameMask united = *this;
    united.wholeFrame = wholeFrame || other.wholeFrame;
    for (const QRect &area : other.areas) {
        if (!united.areas.contains(area))
            united.areas.append(area);
    }
    return united;
}

void ScreenFrameMask::paintOver(QImage &frame) const
{
    if (frame.isNull() || (!wholeFrame && areas.isEmpty()))
        return;
    if (wholeFrame) {
        frame.fill(Qt::black);
        return;
    }
    QPainter painter(&frame);
    for (const QRect &area : areas)
        painter.fillRect(area, Qt::black);
}
