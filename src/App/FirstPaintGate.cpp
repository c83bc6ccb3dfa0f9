#include "App/FirstPaintGate.h"

#include "Foundation/System/QtOneShotTimer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

FirstPaintGate::FirstPaintGate(QWidget *window, QObject *parent, OneShotTimerFactory timers)
    : QObject(parent)
    , m_window(window)
    , m_latest((timers ? timers : QtOneShotTimer::factory())())
{
}

FirstPaintGate::~FirstPaintGate()
{
    if (m_watching)
        QCoreApplication::instance()->removeEventFilter(this);
}

void FirstPaintGate::whenPainted(std::function<void()> action)
{
    m_waiting.append(std::move(action));
    if (m_open) {
        if (m_waiting.size() == 1)
            QTimer::singleShot(0, this, &FirstPaintGate::runNext);
        return;
    }
    if (m_watching)
        return;
    // The paint events go to the window's widgets, whichever they are.
    m_watching = true;
    QCoreApplication::instance()->installEventFilter(this);
    m_latest->start(latest, [this] { open(); });
}

bool FirstPaintGate::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_open && !m_opening && event->type() == QEvent::Paint && watched->isWidgetType() && m_window
        && static_cast<QWidget *>(watched)->window() == m_window) {
        // Not from inside the paint: the work waits for the pass to end.
        m_opening = true;
        QTimer::singleShot(0, this, &FirstPaintGate::open);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintGate::open()
{
    if (m_open)
        return;
    m_open = true;
    m_latest->cancel();
    if (m_watching) {
        QCoreApplication::instance()->removeEventFilter(this);
        m_watching = false;
    }
    if (!m_waiting.isEmpty())
        runNext();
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
