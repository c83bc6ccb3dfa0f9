#pragma once

#include <QString>
#include <QStringList>

// The action items and key decisions of a saved summary, for the report of
// the finished meeting: bullets ("•", "-", "*") under an "action items" or
// "decisions" header; bullets anywhere else are not kept.
class MeetingSummaryParser
{
public:
    struct Parsed
    {
        QStringList actionItems;
        QStringList keyDecisions;
    };

    static Parsed parse(const QString &summary);
};
