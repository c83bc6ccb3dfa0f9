#pragma once

#include "Features/Meetings/Transcription/Transcriber.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class MeetingAudioSource;
class TranscriptOverlay;

// The program's one meeting recorder. A recording is a session with a start
// and an end. While an audio source is attached, a recording streams that
// audio to the recorder's lifelong transcriber, publishes the live
// transcript and shows the transcript overlay; this build has no capture
// of its own yet, so without a source it shows and transcribes nothing.
class MeetingRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString realtimeTranscript READ realtimeTranscript NOTIFY realtimeTranscriptChanged)
    Q_PROPERTY(QString fullTranscript READ fullTranscript NOTIFY fullTranscriptChanged)

public:
    static MeetingRecorder &shared();

    explicit MeetingRecorder(QObject *parent = nullptr);
    ~MeetingRecorder() override;

    bool isRecording() const { return m_isRecording; }
    bool isStopping() const { return m_isStopping; }
    QString currentMeetingTitle() const { return m_meetingTitle; }

    // The newest text from the transcriber: the turn in progress, or the
    // last finished turn.
    const QString &realtimeTranscript() const { return m_realtimeTranscript; }
    // Every finished turn of this meeting, joined by single blanks.
    const QString &fullTranscript() const { return m_fullTranscript; }

    // The panel a transcribed recording shows; handed in by the shell.
    void setTranscriptOverlay(TranscriptOverlay *overlay) { m_overlay = overlay; }
    TranscriptOverlay *transcriptOverlay() const { return m_overlay; }

    // The seam through which capture feeds the recorder. Takes effect at the
    // next start; null detaches. Not owned.
    void attachAudioSource(MeetingAudioSource *source) { m_audioSource = source; }
    MeetingAudioSource *audioSource() const { return m_audioSource; }

    // How the lifelong transcriber is made, on the first transcribed
    // recording; by default the backend's streaming transcriber.
    void setTranscriberFactory(TranscriberFactory factory) { m_makeTranscriber = std::move(factory); }

    // Starts a meeting session; refused (false) while one records or stops.
    QCoro::Task<bool> startRecording(QString meetingTitle);

    // Ends the running session: the overlay goes, the transcript strings are
    // cleared, then capture and transcription stop. A call while stopping,
    // or with nothing recording, does nothing.
    QCoro::Task<> stopRecording();

Q_SIGNALS:
    void isRecordingChanged();
    void realtimeTranscriptChanged();
    void fullTranscriptChanged();

private:
    void setRecording(bool recording);
    void setRealtimeTranscript(const QString &text);
    void setFullTranscript(const QString &text);
    void startTranscription();
    void onFinalTranscript(quint64 session, const QString &text);
    void onInterimTranscript(quint64 session, const QString &text);

    bool m_isRecording = false;
    bool m_isStopping = false;
    bool m_isTranscribing = false;
    quint64 m_session = 0;
    QString m_meetingTitle;
    QString m_realtimeTranscript;
    QString m_fullTranscript;

    TranscriptOverlay *m_overlay = nullptr;
    MeetingAudioSource *m_audioSource = nullptr;
    TranscriberFactory m_makeTranscriber;
    std::unique_ptr<Transcriber> m_transcriber;
};
