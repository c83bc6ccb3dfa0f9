#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// The program's one meeting recorder. This build has no capture pipeline
// yet: a "recording" is only a session with a start and an end, so the menus
// and the quit path behave as they will, but no audio is captured or stored.
class MeetingRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    static MeetingRecorder &shared();

    explicit MeetingRecorder(QObject *parent = nullptr);

    bool isRecording() const { return m_isRecording; }
    bool isStopping() const { return m_isStopping; }
    QString currentMeetingTitle() const { return m_meetingTitle; }

    // Starts a meeting session; refused (false) while one records or stops.
    QCoro::Task<bool> startRecording(QString meetingTitle);

    // Ends the running session; a call while stopping, or with nothing
    // recording, does nothing.
    QCoro::Task<> stopRecording();

Q_SIGNALS:
    void isRecordingChanged();

private:
    void setRecording(bool recording);

    bool m_isRecording = false;
    bool m_isStopping = false;
    QString m_meetingTitle;
};
