/*
 * Provides one shared detector whose detection pass only logs, at debug level, that no meeting was
 * found; it announces nothing and changes no state.
 */
#include "Features/Meetings/Recording/MeetingDetector.h"

#include "Foundation/Logging/Logger.h"

MeetingDetector &MeetingDetector::shared()
{
    static MeetingDetector instance;
    return instance;
}

MeetingDetector::MeetingDetector(QObject *parent)
    : QObject(parent)
{
}

void MeetingDetector::checkForMeetings()
{
    KLOG_DEBUG(Meeting,
               QStringLiteral("Meeting detection pass: this build cannot see meeting windows, none found"));
}
