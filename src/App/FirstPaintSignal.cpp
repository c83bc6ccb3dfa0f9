/*
 * From construction it filters the paint events of the whole application and compares each painted
 * widget's top-level window with the given window, or with any QMainWindow when none was given.
 * The first match schedules fire for the next turn of the event loop, which removes the filter and
 * emits painted once.
 */
#include "App/FirstPaintSignal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

FirstPaintSignal::FirstPaintSignal(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_anyMainWindow(window == nullptr)
{
    // The paint events go to the window's widgets, whichever they are.
    QCoreApplication::instance()->installEventFilter(this);
    m_watching = true;
}

FirstPaintSignal::~FirstPaintSignal()
{
    stopWatching();
}

FirstPaintSignal &FirstPaintSignal::ofMainWindow()
{
    static QPointer<FirstPaintSignal> shared;
    // The QPointer lets a new shared signal be made if the previous one was deleted.
    if (!shared)
        shared = new FirstPaintSignal(nullptr, QCoreApplication::instance());
    return *shared;
}

bool FirstPaintSignal::eventFilter(QObject *watched, QEvent *event)
{
    // m_pending keeps later paints from scheduling a second fire.
    if (!m_pending && event->type() == QEvent::Paint && watched->isWidgetType()) {
        const QWidget *window = static_cast<QWidget *>(watched)->window();
        if (m_anyMainWindow ? qobject_cast<const QMainWindow *>(window) != nullptr
                            : (m_window && window == m_window)) {
            // Not from inside the paint: the pass ends and is flushed first.
            m_pending = true;
            QTimer::singleShot(0, this, &FirstPaintSignal::fire);
        }
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintSignal::fire()
{
    stopWatching();
    m_fired = true;
    Q_EMIT painted();
}

void FirstPaintSignal::stopWatching()
{
    if (!m_watching)
        return;
    m_watching = false;
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}
