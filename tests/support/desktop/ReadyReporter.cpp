/*
 * Prints one line, "ready" followed by every window's id, on the first Expose event after which
 * all the given windows are exposed; the filter sits on each native window and never consumes
 * events.
 */
#include "ReadyReporter.h"

#include <QEvent>
#include <QTextStream>
#include <QWidget>
#include <QWindow>

ReadyReporter::ReadyReporter(const QList<QWidget *> &windows, QObject *parent)
    : QObject(parent)
    , m_windows(windows)
{
    for (QWidget *window : m_windows)
        window->windowHandle()->installEventFilter(this);
}

bool ReadyReporter::allExposed() const
{
    for (QWidget *window : m_windows) {
        if (!window->windowHandle()->isExposed())
            return false;
    }
    return true;
}

bool ReadyReporter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::Expose || m_reported || !allExposed())
        return false;
    m_reported = true;
    QTextStream out(stdout);
    out << "ready";
    for (QWidget *window : m_windows)
        out << ' ' << window->winId();
    out << Qt::endl;
    // Events still reach the windows.
    return false;
}
