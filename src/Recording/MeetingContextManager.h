#pragma once

#include "API/Backend/MeetingContext.h"
#include "Recording/MeetingUploadOutcome.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Ties a recorded meeting to the backend's task: asks what meeting is in
// progress when a recording starts, and reports the finished meeting
// against the task and sub-task of that meeting's own context.
class MeetingContextManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCheckingContext READ isCheckingContext NOTIFY isCheckingContextChanged)

public:
    explicit MeetingContextManager(QObject *parent = nullptr);

    // The last context the backend gave; cleared by a report that was taken.
    const std::optional<MeetingContext> &currentMeetingContext() const { return m_currentMeetingContext; }
    bool isCheckingContext() const { return m_isCheckingContext; }

    // Asks "/meeting/current-context". What this check got: the context, or
    // nothing when it failed (a failed check leaves the kept one in place,
    // but it is not this meeting's). Never throws.
    QCoro::Task<std::optional<MeetingContext>> checkCurrentMeetingContext();

    // Reports a finished meeting against `context`, the one its start got,
    // under the session of `userId` (the account the meeting was recorded
    // for) when given, else of whoever is signed in. A report the backend
    // took (200, or 201: it has it) clears the kept context only while it is
    // still that one. Never throws.
    QCoro::Task<MeetingUploadOutcome> onRecordingCompleted(MeetingContext context, QString transcriptPath,
                                                           double duration, std::optional<QString> summary,
                                                           std::optional<QStringList> actionItems,
                                                           std::optional<QStringList> keyDecisions,
                                                           std::optional<QString> userId = std::nullopt);

Q_SIGNALS:
    void currentMeetingContextChanged();
    void isCheckingContextChanged();

private:
    void setChecking(bool checking);
    void setContext(std::optional<MeetingContext> context);

    std::optional<MeetingContext> m_currentMeetingContext;
    bool m_isCheckingContext = false;
};
