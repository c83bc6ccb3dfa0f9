#include "App/WindowScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QSize WindowScreenFit::minimumFor(QSize designed, QSize available)
{
    if (!available.isValid() || available.isEmpty())
        return designed;
    return designed.boundedTo(available);
}

QSize WindowScreenFit::initialFor(QSize wanted, QSize designedMinimum, QSize available)
{
    const QSize minimum = minimumFor(designedMinimum, available);
    QSize size = wanted.expandedTo(minimum);
    if (available.isValid() && !available.isEmpty())
        size = size.boundedTo(available);
    return size;
}

WindowScreenFit::WindowScreenFit(QWidget *window, QSize designedMinimum)
    : QObject(window)
    , m_window(window)
    , m_designedMinimum(designedMinimum)
{
    // The native window, and with it the screen, exists only once the widget
    // is created; until then the primary screen stands in.
    m_window->installEventFilter(this);
    followScreen(m_window->screen());
    m_window->resize(initialFor(m_window->size(), m_designedMinimum,
                                m_screen ? m_screen->availableGeometry().size() : QSize()));
}

bool WindowScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && !m_windowHandleWatched
        && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)) {
        if (QWindow *handle = m_window->windowHandle()) {
            m_windowHandleWatched = true;
            // The frame is known once the window manager has framed the
            // window; the fit follows it.
            handle->installEventFilter(this);
            connect(handle, &QWindow::screenChanged, this, &WindowScreenFit::followScreen);
            followScreen(handle->screen());
        }
    }
    if (watched != m_window && event->type() == QEvent::Expose)
        apply();
    return QObject::eventFilter(watched, event);
}

void WindowScreenFit::followScreen(QScreen *screen)
{
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen ? screen : QGuiApplication::primaryScreen();
    if (m_screen)
        connect(m_screen, &QScreen::availableGeometryChanged, this, &WindowScreenFit::apply);
    apply();
}

void WindowScreenFit::apply()
{
    QSize available = m_screen ? m_screen->availableGeometry().size() : QSize();
    // The window manager's frame (the title bar) takes its share of the area.
    if (const QWindow *handle = m_window->windowHandle(); handle && available.isValid()) {
        const QMargins frame = handle->frameMargins();
        available = available.shrunkBy(frame);
    }
    m_window->setMinimumSize(minimumFor(m_designedMinimum, available));
    // A window that no longer fits (a smaller screen, a panel that grew) is
    // brought back inside; the window manager places it.
    if (available.isValid() && !available.isEmpty() && !m_window->isMaximized() && !m_window->isFullScreen()) {
        const QSize fitted = m_window->size().boundedTo(available);
        if (fitted != m_window->size())
            m_window->resize(fitted);
    }
}
