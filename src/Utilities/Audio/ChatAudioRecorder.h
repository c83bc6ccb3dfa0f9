#pragma once

#include <QObject>
#include <QString>

// Dictation into the chat composer: while it records, `transcribedText`
// holds what was recognised so far. This build has no speech-to-text
// service to stream to, so the recorder reports itself unavailable, logs a
// start and stays idle; the composer hides its microphone button.
class ChatAudioRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY transcribedTextChanged)

public:
    explicit ChatAudioRecorder(QObject *parent = nullptr);

    // Whether dictation can run on this system.
    virtual bool isAvailable() const { return false; }

    bool isRecording() const noexcept { return m_isRecording; }
    const QString &transcribedText() const noexcept { return m_transcribedText; }

    // Starts a dictation; does nothing while one runs.
    virtual void startRecording();
    // Stops the dictation and returns its text so far; empty when idle.
    virtual QString stopRecording();

Q_SIGNALS:
    void isRecordingChanged();
    void transcribedTextChanged();

protected:
    void setRecording(bool recording);
    void setTranscribedText(const QString &text);

private:
    bool m_isRecording = false;
    QString m_transcribedText;
};
