#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// The continuous microphone recorder. This build has no microphone capture
// yet: it tracks whether it was asked to run and says in the log that it
// captures nothing.
class ContinuousRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    static ContinuousRecorder &shared();

    explicit ContinuousRecorder(QObject *parent = nullptr);

    bool isRecording() const { return m_isRecording; }

    QCoro::Task<bool> startRecording();
    QCoro::Task<> stopRecording();

Q_SIGNALS:
    void isRecordingChanged();

private:
    void setRecording(bool recording);

    bool m_isRecording = false;
};
