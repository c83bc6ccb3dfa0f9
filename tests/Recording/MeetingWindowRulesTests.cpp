/*
 * Checks MeetingWindowRules case by case through data rows. The rows ask whether a window title
 * looks like a meeting, whether a Zoom title is a real meeting and what that verdict logs, and
 * which meeting service a title names. They also check the title kept for a meeting and for its
 * recording, and which window owners are left out. Each rule is called as a static function of its
 * text, so every row stands alone with no shared state.
 */
#include "Recording/MeetingWindowRules.h"

#include "LogCapture.h"

#include <QTest>

using namespace Qt::StringLiterals;

class MeetingWindowRulesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void meetingWindowTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("meeting");
        // An excluded phrase wins over the Zoom name inside it.
        QTest::newRow("non-meeting phrase") << u"Zoom Workplace"_s << false;
        // Starting with the keyword does not help: the phrase excludes it.
        QTest::newRow("phrase before keyword") << u"Meeting settings"_s << false;
        QTest::newRow("meeting code") << u"abc-defg-hij - Google Chrome"_s << true;
        // The code pattern is found anywhere in the title, not just as the whole of it.
        QTest::newRow("unanchored code") << u"call-2024-review"_s << true;
        QTest::newRow("marker") << u"Standup [Host]"_s << true;
        QTest::newRow("Zoom with dash") << u"Weekly sync - Zoom"_s << true;
        QTest::newRow("keyword") << u"Team meeting notes - Google Docs"_s << true;
        QTest::newRow("no sign") << u"Weekly planning"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void meetingWindowTitle()
    {
        QFETCH(QString, title);
        QFETCH(bool, meeting);
        QCOMPARE(MeetingWindowRules::isMeetingWindowTitle(title), meeting);
    }

    void actualZoomMeeting_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("meeting");
        QTest::addColumn<QString>("logged");
        // An empty Zoom title is let through, and only this case logs at Info.
        QTest::newRow("empty") << QString() << true
                               << u"⚠️ Zoom window has empty title, assuming it might be a meeting"_s;
        QTest::newRow("exact Zoom") << u"Zoom"_s << false << u"❌ Excluded title (exact match): 'Zoom'"_s;
        QTest::newRow("exact Zoom Meetings") << u"Zoom Meetings"_s << false
                                             << u"❌ Excluded title (exact match): 'Zoom Meetings'"_s;
        // Exact matches only: "Zoom Meeting" differs from "Zoom Meetings" and passes.
        QTest::newRow("marker, not exact") << u"Zoom Meeting"_s << true
                                           << u"✅ Meeting detected with title: 'Zoom Meeting'"_s;
        // Phrases exclude wherever they occur in the title.
        QTest::newRow("phrase") << u"Zoom Workplace - Home"_s << false
                                << u"❌ Excluded phrase found: 'Zoom Workplace' in 'Zoom Workplace - Home'"_s;
        QTest::newRow("sign in") << u"Sign In"_s << false << u"❌ Excluded phrase found: 'Sign In' in 'Sign In'"_s;
        QTest::newRow("personal room") << u"Alex's Personal Meeting Room"_s << true
                                       << u"✅ Meeting detected with title: 'Alex's Personal Meeting Room'"_s;
        QTest::newRow("parenthesis") << u"Design review (1)"_s << true
                                     << u"✅ Meeting detected with title: 'Design review (1)'"_s;
        // Thirteen characters and no other sign: refused, and nothing is logged.
        QTest::newRow("short") << u"Daily standup"_s << false << QString();
        // Refused by its leading "Start" although longer than the long-enough row below.
        QTest::newRow("prefix Start") << u"Start a scheduled call now"_s << false << QString();
        // Twenty-five characters with no marker are enough to count as a meeting.
        QTest::newRow("long enough") << u"Quarterly business review"_s << true
                                     << u"✅ Meeting detected with title: 'Quarterly business review'"_s;
        // Sixteen characters a reader counts, though more UTF-16 units.
        QTest::newRow("emoji counted as one") << u"Daily standup 🎉🎉"_s << true
                                              << u"✅ Meeting detected with title: 'Daily standup 🎉🎉'"_s;
        // Thirteen letters and one emoji, fifteen UTF-16 units: still refused, with nothing
        // logged.
        QTest::newRow("fifteen with emoji") << u"Daily standup🎉"_s << false << QString();
    }

    void actualZoomMeeting()
    {
        QFETCH(QString, title);
        QFETCH(bool, meeting);
        QFETCH(QString, logged);
        const LogCapture log;
        QCOMPARE(MeetingWindowRules::isActualZoomMeeting(title), meeting);
        // A title may name a person or a subject: only debug lines carry it.
        const Logger::Level level = title.isEmpty() ? Logger::Level::Info : Logger::Level::Debug;
        // Exactly the expected line at that level, or no line when none is expected.
        QCOMPARE(log.messages(level, Logger::Category::Meeting),
                 logged.isEmpty() ? QStringList() : QStringList{logged});
        // With a title, nothing reaches Info at all.
        if (!title.isEmpty())
            QCOMPARE(log.messages(Logger::Level::Info, Logger::Category::Meeting), QStringList());
    }

    void meetingType_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("type");
        // Titles are tested in order and the first service found wins.
        QTest::newRow("Meet code") << u"Meet - abc-defg-hij"_s << u"Google Meet"_s;
        QTest::newRow("Teams") << u"Weekly sync | Microsoft Teams"_s << u"Microsoft Teams"_s;
        // "Team meeting" holds "meet", so it reads as Google Meet before Teams is checked; the
        // same happens to "Webex Meetings" below.
        QTest::newRow("meet before teams") << u"Team meeting | Microsoft Teams"_s << u"Google Meet"_s;
        QTest::newRow("meet before webex") << u"Cisco Webex Meetings"_s << u"Google Meet"_s;
        QTest::newRow("Webex") << u"Webex"_s << u"WebEx"_s;
        QTest::newRow("Skype") << u"Skype"_s << u"Skype"_s;
        // Hangouts maps to the generic Web Meeting.
        QTest::newRow("Hangouts") << u"Hangouts"_s << u"Web Meeting"_s;
        QTest::newRow("Zoom marker") << u"Design review [Host]"_s << u"Zoom"_s;
        // Lowercase "zoom" matches too.
        QTest::newRow("zoom word") << u"My zoom call"_s << u"Zoom"_s;
    }

    void meetingType()
    {
        QFETCH(QString, title);
        QFETCH(QString, type);
        QCOMPARE(MeetingWindowRules::detectMeetingType(title), type);
    }

    void meetingTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kept");
        // For Google Meet a meeting code, when present, is all that is kept.
        QTest::newRow("Meet code") << u"Meet - abc-defg-hij - Google Chrome"_s << u"Google Meet"_s
                                   << u"abc-defg-hij"_s;
        // Without a code the browser suffix is cut and the rest kept.
        QTest::newRow("Meet without code") << u"Meet - Team sync - Google Chrome"_s << u"Google Meet"_s
                                           << u"Meet - Team sync"_s;
        QTest::newRow("code kept only for Meet") << u"abc-defg-hij - Google Chrome"_s << u"Web Meeting"_s
                                                 << u"abc-defg-hij"_s;
        QTest::newRow("Safari") << u"Planning - Safari"_s << u"Web Meeting"_s << u"Planning"_s;
        // An en dash before the browser name is cut like a hyphen.
        QTest::newRow("en dash") << u"Planning \u2013 Google Chrome"_s << u"Web Meeting"_s << u"Planning"_s;
        // Nothing left after the cut gives the fallback "Meeting".
        QTest::newRow("suffix alone") << u" - Firefox"_s << u"Web Meeting"_s << u"Meeting"_s;
    }

    void meetingTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, type);
        QFETCH(QString, kept);
        QCOMPARE(MeetingWindowRules::extractMeetingTitle(title, type), kept);
    }

    void recordingTitle_data()
    {
        QTest::addColumn<QString>("windowTitle");
        QTest::addColumn<QString>("recorded");
        // A leading "Zoom Meeting - " and a trailing " | Microsoft Teams" are removed.
        QTest::newRow("Zoom prefix") << u"Zoom Meeting - Weekly sync"_s << u"Weekly sync"_s;
        QTest::newRow("Teams suffix") << u"Standup | Microsoft Teams"_s << u"Standup"_s;
        // Without the dash there is no prefix to remove, so the title stays whole.
        QTest::newRow("no removal") << u"Zoom Meeting"_s << u"Zoom Meeting"_s;
        // An empty result, or an empty window title, becomes "Meeting".
        QTest::newRow("nothing left") << u"Meet - "_s << u"Meeting"_s;
        QTest::newRow("empty") << QString() << u"Meeting"_s;
    }

    void recordingTitle()
    {
        QFETCH(QString, windowTitle);
        QFETCH(QString, recorded);
        QCOMPARE(MeetingWindowRules::recordingTitle(windowTitle), recorded);
    }

    void excludedOwners_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("excluded");
        QTest::newRow("Control Centre") << u"Control Centre"_s << true;
        // Both spellings of Control Centre are excluded.
        QTest::newRow("ControlCenter") << u"ControlCenter"_s << true;
        QTest::newRow("zoom.us") << u"zoom.us"_s << true;
        QTest::newRow("Zoom") << u"Zoom"_s << true;
        // Matching is case-sensitive here: a lowercase owner name is not excluded.
        QTest::newRow("case counts") << u"finder"_s << false;
        // A browser's window is not excluded.
        QTest::newRow("browser") << u"Google-chrome"_s << false;
    }

    void excludedOwners()
    {
        QFETCH(QString, owner);
        QFETCH(bool, excluded);
        QCOMPARE(MeetingWindowRules::isExcludedOwner(owner), excluded);
    }
};

QTEST_GUILESS_MAIN(MeetingWindowRulesTests)
#include "MeetingWindowRulesTests.moc"
