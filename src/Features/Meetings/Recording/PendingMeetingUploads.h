#pragma once

#include "Features/Meetings/Recording/MeetingUploadOutcome.h"
#include "Foundation/System/OneShotTimer.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class MeetingContextManager;

// Sends what saved meetings still owe the backend, as their ".pending.json"
// lists it: the diarization, the recording upload and the completion
// report, always in that order. A step that was taken or refused for good
// leaves the list; one worth another attempt stays with its attempts
// counted, and ends that folder's run (the later steps wait their turn);
// after five attempts it is dropped with an error line, its files kept.
// Without the account's token nothing is sent and nothing counted. The
// list goes when it is empty. One run per folder at a time.
class PendingMeetingUploads : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxAttempts = 5;
    static constexpr std::chrono::minutes retryInterval{15};

    static inline const QString diarizationStep = QStringLiteral("diarization");
    static inline const QString recordingUploadStep = QStringLiteral("recording_upload");
    static inline const QString completionReportStep = QStringLiteral("completion_report");

    struct Services
    {
        QString meetingsRoot;
        OneShotTimerFactory timers;
        // Reports the completion; not owned, outlives this.
        MeetingContextManager *contextManager = nullptr;
    };

    explicit PendingMeetingUploads(Services services, QObject *parent = nullptr);
    ~PendingMeetingUploads() override;

    // Sends what `folder` still owes, after any run on it that is under way.
    QCoro::Task<> run(QString folder);
    // Every meeting folder that owes something; folders with a run under
    // way are left to it.
    QCoro::Task<> runAll();
    // runAll() every retryInterval from now on.
    void startPeriodicRetry();

Q_SIGNALS:
    void folderRunEnded(const QString &folder);

private:
    QCoro::Task<MeetingUploadOutcome> runStep(QString folder, QString step, QJsonObject pending);
    void scheduleRetry();

    const Services m_services;
    QSet<QString> m_running;
    std::unique_ptr<OneShotTimer> m_retryTimer;
};
