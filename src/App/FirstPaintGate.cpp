#include "App/FirstPaintGate.h"

#include "App/FirstPaintSignal.h"
#include "Foundation/System/QtOneShotTimer.h"

#include <QTimer>

FirstPaintGate::FirstPaintGate(FirstPaintSignal &firstPaint, QObject *parent, OneShotTimerFactory timers)
    : QObject(parent)
    , m_latest((timers ? timers : QtOneShotTimer::factory())())
{
    if (firstPaint.hasFired())
        m_open = true;
    else
        connect(&firstPaint, &FirstPaintSignal::painted, this, &FirstPaintGate::open);
}

FirstPaintGate::~FirstPaintGate() = default;

void FirstPaintGate::whenPainted(std::function<void()> action)
{
    m_waiting.append(std::move(action));
    if (m_open) {
        if (m_waiting.size() == 1)
            QTimer::singleShot(0, this, &FirstPaintGate::runNext);
        return;
    }
    if (m_timing)
        return;
    m_timing = true;
    m_latest->start(latest, [this] { open(); });
}

void FirstPaintGate::open()
{
    if (m_open)
        return;
    m_open = true;
    m_latest->cancel();
    // On a turn of its own: whoever else waits for this paint (a probe on
    // another signal of the window, painting) goes first.
    if (!m_waiting.isEmpty())
        QTimer::singleShot(0, this, &FirstPaintGate::runNext);
}

void FirstPaintGate::runNext()
{
    // One action per turn, so that input and painting come in between.
    if (m_waiting.isEmpty())
        return;
    const std::function<void()> action = m_waiting.takeFirst();
    if (!m_waiting.isEmpty())
        QTimer::singleShot(0, this, &FirstPaintGate::runNext);
    action();
}
