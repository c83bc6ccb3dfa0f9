#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One recorded meeting as the meetings list shows it. `id` is the meeting
// folder's path.
struct MeetingItem
{
    QString id;
    QString title;
    QString app;
    QDateTime date;
    double duration = 0; // seconds
    QString folderPath;
    std::optional<QString> audioPath;
    std::optional<QString> transcriptPath;
    std::optional<QString> transcriptContent;
    std::optional<QString> summaryContent;
    bool isGeneratingSummary = false;

    bool operator==(const MeetingItem &) const = default;
};
