#pragma once

#include "Features/Meetings/Recording/MeetingContext.h"
#include "Features/Meetings/Recording/MeetingRecord.h"
#include "Features/Meetings/Transcription/FastLLMHelper.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Saves a finished meeting into its folder: the transcript (recovered from
// the backups when the recording left none), the summary, the final
// "metadata.json", the check that a transcript was kept, the list of
// uploads still to send (".pending.json") and the notice. Files are written
// on a worker thread; a failed write is logged and the saving goes on.
class MeetingSaver
{
public:
    struct Services
    {
        // The final summary of a transcript; throws when there is none.
        std::function<QCoro::Task<FinalSummary>(QString transcript)> generateFinalSummary;
        // What the backend said the meeting belongs to; nothing until it is asked.
        std::function<std::optional<MeetingContext>()> currentContext;
        // Posts a user notification.
        std::function<void(const QString &title, const QString &body)> notify;
        std::function<QDateTime()> now;

        // The backend's summary, no context, the desktop's notifications.
        static Services desktop();
    };

    struct Options
    {
        // Quitting: no backend call, the transcript stands in for the summary.
        bool skipSummary = false;
        // When the meeting ended, if not now (a meeting found unfinished).
        std::optional<QDateTime> endTime;
    };

    static inline const QString savedTitle = QStringLiteral("Meeting Saved");
    static inline const QString failedTitle = QStringLiteral("⚠️ Transcript Save Failed");

    explicit MeetingSaver(Services services);

    // Never throws; ends when everything local is done.
    QCoro::Task<> save(MeetingRecord meeting, QString transcript, Options options) const;

private:
    // Takes its own copy: the saving may outlive the saver.
    static QCoro::Task<std::optional<QString>> summaryOf(Services services, QString transcript);

    const Services m_services;
};
