#include "Recording/MeetingTitleVerdicts.h"
#include "Recording/MeetingWindowRules.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The meeting detector's verdicts on window titles, kept per window and
// title so a pass over many windows judges only what changed.
class MeetingTitleVerdictsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A thousand windows named like a meeting, read pass after pass: each
    // title is judged once; a retitled window is judged again under its
    // new title; a window gone takes its verdict with it.
    void eachTitleIsJudgedOnce()
    {
        QList<OnScreenWindow> windows;
        for (quint32 id = 1; id <= 1000; ++id)
            windows.append({id, u"Zoom Meeting %1"_s.arg(id), u"Chromium"_s});
        windows.append({2000, u"Quarterly figures.ods"_s, u"Calc"_s});
        MeetingTitleVerdicts verdicts;
        for (int pass = 0; pass < 20; ++pass) {
            verdicts.keepOnly(windows);
            int meetings = 0;
            for (const OnScreenWindow &window : std::as_const(windows))
                meetings += verdicts.isMeetingWindow(window) ? 1 : 0;
            QCOMPARE(meetings, 1000);
        }
        QCOMPARE(verdicts.judgements(), 1001);

        windows[0].title = u"Inbox - Mail"_s;
        windows.removeLast();
        verdicts.keepOnly(windows);
        QCOMPARE(verdicts.size(), 999);
        QVERIFY(!verdicts.isMeetingWindow(windows[0]));
        QVERIFY(verdicts.isMeetingWindow(windows[1]));
        QCOMPARE(verdicts.judgements(), 1002);
    }

    // A verdict is the rules' own, whatever was judged before.
    void verdictsFollowTheRules_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("meeting code") << u"abc-defg-hij"_s;
        QTest::newRow("teams") << u"Standup | Microsoft Teams"_s;
        QTest::newRow("settings") << u"Zoom Settings"_s;
        QTest::newRow("plain") << u"notes.txt"_s;
        QTest::newRow("empty") << QString();
    }
    void verdictsFollowTheRules()
    {
        QFETCH(QString, title);
        MeetingTitleVerdicts verdicts;
        const OnScreenWindow window{7, title, u"Owner"_s};
        QCOMPARE(verdicts.isMeetingWindow(window), MeetingWindowRules::isMeetingWindowTitle(title));
        QCOMPARE(verdicts.isMeetingWindow(window), MeetingWindowRules::isMeetingWindowTitle(title));
        QCOMPARE(verdicts.judgements(), 1);
    }
};

QTEST_GUILESS_MAIN(MeetingTitleVerdictsTests)
#include "MeetingTitleVerdictsTests.moc"
