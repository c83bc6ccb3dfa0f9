#pragma once

#include "Recording/TranscriptOverlay.h"
#include "Features/Meetings/UI/TranscriptOverlayWindow.h"

#include <QObject>
#include <QPointer>

class MeetingRecorder;
class TranscriptOverlayWindow;

// Shows and hides the live transcript panel for a meeting recorder. Each
// showing is a new panel with a fresh view: questions and summaries of an
// earlier showing are gone.
class TranscriptOverlayManager : public QObject, public TranscriptOverlay
{
    Q_OBJECT

public:
    // The manager of the program's meeting recorder.
    static TranscriptOverlayManager &shared();

    explicit TranscriptOverlayManager(MeetingRecorder &recorder, QObject *parent = nullptr);
    ~TranscriptOverlayManager() override;

    void showOverlay() override;
    void hideOverlay() override;

    // The panel on screen; null while hidden.
    TranscriptOverlayWindow *overlayWindow() const { return m_window; }

private:
    MeetingRecorder &m_recorder;
    QPointer<TranscriptOverlayWindow> m_window;
};
