#pragma once

#include <QString>
#include <QStringList>

// How the meeting detector reads window titles: which look like a meeting,
// which of Zoom's windows is a meeting rather than one of its other
// screens, which application a title belongs to and which meeting title
// to keep. Pure text rules over fixed tables; only isActualZoomMeeting logs,
// and a window's title only at debug: it may name a person or a subject.
class MeetingWindowRules
{
public:
    static bool isMeetingWindowTitle(const QString &title);
    // For windows owned by Zoom.
    static bool isActualZoomMeeting(const QString &title);
    // One of "Zoom", "Google Meet", "Microsoft Teams", "WebEx", "Skype",
    // "Web Meeting".
    static QString detectMeetingType(const QString &title);
    static QString extractMeetingTitle(const QString &title, const QString &type);
    // The title handed to the recorder when the user chooses Record.
    static QString recordingTitle(const QString &windowTitle);
    // Owners whose windows the other-application path never looks at.
    static bool isExcludedOwner(const QString &ownerName);
    static const QStringList &excludedOwners();
};
