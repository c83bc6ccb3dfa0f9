#pragma once

#include "API/Backend/MeetingContext.h"
#include "Recording/MeetingRecord.h"
#include "Transcription/FastLLMHelper.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Saves a finished meeting into its folder: the transcript (recovered from
// the backups when the recording left none), the summary, the final
// "metadata.json", the check that a transcript was kept, the list of
// uploads still to send (".pending.json"), then the uploads themselves and
// the notice. Files are written on a worker thread; a failed write is
// logged and the saving goes on. The meeting's own context (the one its
// start got) goes into the metadata and the list.
class MeetingSaver
{
public:
    struct Services
    {
        // The final summary of a transcript; throws when there is none.
        std::function<QCoro::Task<FinalSummary>(QString transcript)> generateFinalSummary;
        // Sends what the folder's ".pending.json" lists; none: it waits there.
        std::function<QCoro::Task<>(QString folder)> sendUploads;
        // Posts a user notification.
        std::function<void(const QString &title, const QString &body)> notify;
        std::function<QDateTime()> now;

        // The backend's summary, no uploads, the desktop's notifications.
        static Services desktop();
    };

    struct Options
    {
        // Quitting: no backend call, the transcript stands in for the summary,
        // the uploads wait for the next start.
        bool skipSummary = false;
        // When the meeting ended, if not now (a meeting found unfinished).
        std::optional<QDateTime> endTime;
        // False: the uploads stay listed for a later run (the start-up's,
        // for meetings found unfinished).
        bool sendUploads = true;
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
