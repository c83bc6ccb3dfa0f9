#pragma once

#include "Recording/MeetingUploadOutcome.h"
#include "Foundation/System/OneShotTimer.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MeetingContextManager;

// Sends what saved meetings still owe the backend, as their ".pending.json"
// lists it: the diarization, the recording upload and the completion
// report, always in that order. A step that was taken or refused for good
// leaves the list; one worth another attempt stays with its attempts
// counted, and after five attempts it is dropped with an error line, its
// files kept. A diarization that failed holds nothing back: the recording
// goes at once without the speaker-labelled transcript. Any other step worth
// another attempt ends that folder's run (the later steps wait their turn).
// Everything goes only under the account the meeting was recorded for (the
// list's "user_id"): while nobody or someone else is signed in, or that
// account's session was refused, nothing is sent and nothing counted. A list
// without an account (left by an earlier version) is dropped unsent, the
// meeting's files kept. The list goes when it is empty. One run per folder
// at a time.
class PendingMeetingUploads : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxAttempts = 5;
    static constexpr std::chrono::minutes retryInterval{15};

    static inline const QString diarizationStep = QStringLiteral("diarization");
    static inline const QString recordingUploadStep = QStringLiteral("recording_upload");
    static inline const QString completionReportStep = QStringLiteral("completion_report");
    // The key of the list that names the account the meeting was recorded for.
    static inline const QString userIdKey = QStringLiteral("user_id");

    struct Services
    {
        QString meetingsRoot;
        OneShotTimerFactory timers;
        // Reports the completion; not owned, outlives this.
        MeetingContextManager *contextManager = nullptr;
        // Who is signed in now; empty: AccessTokenProvider::sharedSignedInUserId.
        std::function<std::optional<QString>()> signedInUserId;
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
    QCoro::Task<MeetingUploadOutcome> runStep(QString folder, QString step, QJsonObject pending, QString userId);
    void scheduleRetry();

    const Services m_services;
    QSet<QString> m_running;
    std::unique_ptr<OneShotTimer> m_retryTimer;
};
