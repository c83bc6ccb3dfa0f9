/*
 * Creates the overlay window when it is shown and tears it down when it is hidden. The window is
 * held through a QPointer, so the pointer reads null however the window gets destroyed. shared()
 * prefers an instance registered with SharedInstance and otherwise falls back to a function-local
 * static bound to the shared recorder.
 */
#include "Features/Meetings/UI/TranscriptOverlayManager.h"

#include "Foundation/System/SharedInstance.h"
#include "Recording/MeetingRecorder.h"
#include "Features/Meetings/UI/TranscriptOverlayView.h"
#include "Features/Meetings/UI/TranscriptOverlayWindow.h"
#include "Foundation/Logging/Logger.h"

#include <QGuiApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

TranscriptOverlayManager &TranscriptOverlayManager::shared()
{
    if (TranscriptOverlayManager *owned = SharedInstance<TranscriptOverlayManager>::owned())
        return *owned;
    static TranscriptOverlayManager unowned(MeetingRecorder::shared());
    return unowned;
}

TranscriptOverlayManager::TranscriptOverlayManager(MeetingRecorder &recorder, QObject *parent)
    : QObject(parent)
    , m_recorder(recorder)
{
}

TranscriptOverlayManager::~TranscriptOverlayManager()
{
    // data() is null while hidden or once the window is gone, and deleting null does nothing.
    delete m_window.data();
}

void TranscriptOverlayManager::showOverlay()
{
    if (m_window)
        return;
    if (!QGuiApplication::primaryScreen()) {
        KLOG_WARNING(UI, u"No screen to show the transcript overlay on"_s);
        return;
    }
    TranscriptOverlayView::Services services{
        m_recorder,
        // Hiding runs from the event loop, never inside the view's own click.
        [this] { QTimer::singleShot(0, this, [this] { hideOverlay(); }); },
    };
    auto *view = new TranscriptOverlayView(std::move(services));
    m_window = new TranscriptOverlayWindow(view);
    // winId forces the native window to exist, so the desktop hints have a handle to act on before
    // show.
    m_window->winId();
    m_window->applyDesktopHints();
    m_window->show();
    KLOG_INFO(UI, u"Transcript overlay shown"_s);
}

void TranscriptOverlayManager::hideOverlay()
{
    if (TranscriptOverlayWindow *window = m_window) {
        // Clearing the pointer first makes a repeated hide do nothing beyond the log line, and
        // lets showOverlay build a new window at once.
        m_window = nullptr;
        window->close();
        window->deleteLater();
    }
    KLOG_INFO(UI, u"Transcript overlay hidden"_s);
}
