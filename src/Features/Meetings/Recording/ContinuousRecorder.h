#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// The continuous microphone recorder. This build has no microphone capture
// for it yet, so it refuses every start and never records: nobody's consent
// is stored for a recorder that does not run.
class ContinuousRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    static ContinuousRecorder &shared();

    explicit ContinuousRecorder(QObject *parent = nullptr);

    bool isRecording() const { return m_isRecording; }

    // False: nothing here records yet.
    QCoro::Task<bool> startRecording();
    QCoro::Task<> stopRecording();

Q_SIGNALS:
    void isRecordingChanged();

private:
    void setRecording(bool recording);

    bool m_isRecording = false;
};
