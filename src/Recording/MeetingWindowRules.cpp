/*
 * Classifies window titles with ordered substring and pattern checks against fixed tables. In
 * every classifier, exclusions are tested before acceptances, so a title naming a settings or join
 * screen is rejected even if it also looks like a meeting. detectMeetingType's answer is what
 * extractMeetingTitle branches on; only "Google Meet" makes it pull a code out of the title.
 * extractMeetingTitle and recordingTitle both strip fixed substrings and fall back to "Meeting"
 * when nothing is left. The owner table is offered both as a lookup and as the list itself.
 */
#include "Recording/MeetingWindowRules.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/Text/PerceivedLength.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Lower case, because these are matched against the lowered title; an entry with a capital letter
// here would never match.
const QStringList nonMeetingPhrases{u"join meeting"_s, u"zoom workplace"_s, u"settings"_s,
                                    u"preferences"_s,  u"about zoom"_s,     u"zoom for it administrators"_s};
// Also matched against the lowered title, and as plain substrings, so "meet" also hits "meeting"
// or "meetup".
const QStringList meetingKeywords{u"meet"_s, u"zoom"_s, u"teams"_s, u"webex"_s, u"skype"_s, u"hangouts"_s, u"meeting"_s};
// Matched against the title as given, so case matters here.
const QStringList meetingMarkers{u"()"_s, u"[Host]"_s, u"[Me]"_s, u"Zoom Meeting"_s};
const QStringList zoomNonMeetingTitles{u"Zoom"_s,           u"Zoom Meetings"_s,  u"Zoom Cloud Meetings"_s, u"Home"_s,
                                       u"Settings"_s,       u"Contacts"_s,       u"Chat"_s,               u"Preferences"_s,
                                       u"Audio Settings"_s, u"Video Settings"_s, u"Join Meeting"_s,       u"Schedule Meeting"_s};
const QStringList zoomNonMeetingPhrases{u"Zoom Workplace"_s, u"Join a Meeting"_s, u"Sign In"_s};
// Because "(" is a marker, any Zoom title with an opening parenthesis counts as marked and skips
// the length and prefix rules.
const QStringList zoomMeetingMarkers{u"Zoom Meeting"_s, u"Personal Meeting Room"_s, u"Webinar"_s,
                                     u"("_s,            u"[Host]"_s,                u"[Participant]"_s,
                                     u"'s Zoom Meeting"_s, u"'s Personal Meeting Room"_s};
const QStringList zoomTitlePrefixes{u"Zoom"_s, u"Start"_s};
// An unmarked Zoom title shorter than this, as PerceivedLength counts it, is taken for one of
// Zoom's other screens.
constexpr int shortestUnmarkedZoomTitle = 16;
// Each entry is removed wherever it occurs, not only at the end; the list has both hyphen-minus
// and en-dash (U+2013) forms.
const QStringList browserSuffixes{u" - Google Chrome"_s,    u" - Safari"_s,       u" - Firefox"_s,
                                  u" - Microsoft Edge"_s, u" \u2013 Google Chrome"_s, u" \u2013 Safari"_s};
// For example, "Zoom Meeting - Standup" becomes "Standup", and "Meet - abc-defg-hij - Google
// Chrome" becomes "abc-defg-hij".
const QStringList recordingTitleRemovals{u"Zoom Meeting - "_s, u"Meet - "_s, u" - Google Chrome"_s,
                                         u" | Microsoft Teams"_s};
// Compared whole and case-sensitively, so "zoom.us" and "Zoom" are separate entries.
const QStringList excludedOwnerNames{u"Finder"_s,        u"Dock"_s,        u"SystemUIServer"_s,
                                     u"Control Centre"_s, u"Window Server"_s, u"zoom.us"_s,
                                     u"Zoom"_s,          u"Spotlight"_s,   u"Notification Center"_s,
                                     u"ControlCenter"_s};

// Built once on first call and shared afterwards. The pattern is unanchored: any three-four-three
// run of letters or digits anywhere in the title matches, for example "Sync ab1-cdef-ghi".
const QRegularExpression &meetingCode()
{
    static const QRegularExpression pattern(u"[a-zA-Z0-9]{3}-[a-zA-Z0-9]{4}-[a-zA-Z0-9]{3}"_s);
    return pattern;
}

// Letters only, in either case; used only to extract a code, never to detect one.
const QRegularExpression &googleMeetCode()
{
    static const QRegularExpression pattern(u"[a-z]{3}-[a-z]{4}-[a-z]{3}"_s, QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Case-sensitive substring test; callers that want case folding pass lowered text. An empty needle
// list gives false.
bool containsAny(const QString &text, const QStringList &needles)
{
    for (const QString &needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

// Removes every occurrence of each entry, one entry after another in list order.
QString withoutAll(QString text, const QStringList &removals)
{
    for (const QString &removal : removals)
        text.remove(removal);
    return text;
}

} // namespace

// The first rule that fires decides. For example, "Zoom Workplace - Settings" is rejected at the
// phrase check even though it contains "Zoom" and a dash, while "Weekly (abc-defg-hij)" is
// accepted by the code pattern.
bool MeetingWindowRules::isMeetingWindowTitle(const QString &title)
{
    const QString lower = title.toLower();
    if (containsAny(lower, nonMeetingPhrases))
        return false;
    if (meetingCode().isValid() && meetingCode().match(title).hasMatch())
        return true;
    if (containsAny(title, meetingMarkers))
        return true;
    if (title.contains(u"Zoom"_s) && title.contains(u'-'))
        return true;
    return containsAny(lower, meetingKeywords);
}

// Checks run from the exact-title exclusions to the phrase exclusions, then the marker test. "Zoom
// Meetings" fails as an exact title, but "Zoom Meeting" passes because it contains that marker.
bool MeetingWindowRules::isActualZoomMeeting(const QString &title)
{
    if (title.isEmpty()) {
        KLOG_INFO(Meeting, u"⚠️ Zoom window has empty title, assuming it might be a meeting"_s);
        return true;
    }
    if (zoomNonMeetingTitles.contains(title)) {
        KLOG_DEBUG(Meeting, u"❌ Excluded title (exact match): '"_s + title + u"'"_s);
        return false;
    }
    for (const QString &phrase : zoomNonMeetingPhrases) {
        if (title.contains(phrase)) {
            KLOG_DEBUG(Meeting, u"❌ Excluded phrase found: '"_s + phrase + u"' in '"_s + title + u"'"_s);
            return false;
        }
    }
    // Only unmarked titles face the length and prefix rules. For example, "Zoom - Free Account"
    // has no marker and starts with "Zoom", so it is rejected whatever its length.
    if (!containsAny(title, zoomMeetingMarkers)) {
        if (PerceivedLength::of(title) < shortestUnmarkedZoomTitle)
            return false;
        for (const QString &prefix : zoomTitlePrefixes) {
            if (title.startsWith(prefix))
                return false;
        }
    }
    KLOG_DEBUG(Meeting, u"✅ Meeting detected with title: '"_s + title + u"'"_s);
    return true;
}

// Tested in order and the first hit wins. "zoom" anywhere outranks every other name, so "Teams
// sync on zoom" gives "Zoom".
QString MeetingWindowRules::detectMeetingType(const QString &title)
{
    const QString lower = title.toLower();
    if (lower.contains(u"zoom"_s))
        return u"Zoom"_s;
    if (containsAny(title, {u"()"_s, u"[Host]"_s, u"[Me]"_s}))
        return u"Zoom"_s;
    // Uses the alphanumeric pattern, so "Sync ab1-cdef-ghi" is typed "Google Meet".
    // extractMeetingTitle then finds no letters-only code in it and only strips browser suffixes.
    if (meetingCode().isValid() && meetingCode().match(title).hasMatch())
        return u"Google Meet"_s;
    // This substring test also matches "meeting". Because it runs before the Teams check, a title
    // containing both "meeting" and "teams" gives "Google Meet".
    if (lower.contains(u"meet"_s))
        return u"Google Meet"_s;
    if (lower.contains(u"teams"_s))
        return u"Microsoft Teams"_s;
    if (lower.contains(u"webex"_s))
        return u"WebEx"_s;
    if (lower.contains(u"skype"_s))
        return u"Skype"_s;
    return u"Web Meeting"_s;
}

// For Google Meet, the whole title is replaced by the first letters-only code, for example "Meet -
// abc-defg-hij - Safari" gives "abc-defg-hij". Other types, or a Meet title with no such code,
// only lose browser suffixes.
QString MeetingWindowRules::extractMeetingTitle(const QString &title, const QString &type)
{
    if (type == u"Google Meet"_s && googleMeetCode().isValid()) {
        if (const QRegularExpressionMatch code = googleMeetCode().match(title); code.hasMatch())
            return code.captured();
    }
    const QString kept = withoutAll(title, browserSuffixes);
    return kept.isEmpty() ? u"Meeting"_s : kept;
}

QString MeetingWindowRules::recordingTitle(const QString &windowTitle)
{
    const QString kept = withoutAll(windowTitle, recordingTitleRemovals);
    return kept.isEmpty() ? u"Meeting"_s : kept;
}

bool MeetingWindowRules::isExcludedOwner(const QString &ownerName)
{
    return excludedOwnerNames.contains(ownerName);
}

const QStringList &MeetingWindowRules::excludedOwners()
{
    return excludedOwnerNames;
}
