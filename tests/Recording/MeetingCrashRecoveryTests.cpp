#include "Recording/MeetingRecorder.h"
#include "Recording/MeetingSaver.h"

#include "BackendTestServer.h"
#include "MeetingTestServices.h"
#include "TestFiles.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

// A meeting whose program is killed: every finished turn it heard is on
// disk as it arrives, and the next start makes a meeting of it.
class MeetingCrashRecoveryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void aTurnHeardJustBeforeAKillIsRecovered();

private:
    BackendTestServer m_server;
};

void MeetingCrashRecoveryTests::aTurnHeardJustBeforeAKillIsRecovered()
{
    QTemporaryDir home;
    const QString root = home.filePath(u"Kestrin/Meetings"_s);
    QProcess child;
    child.setProgram(QCoreApplication::applicationDirPath() + u"/kestrin_meeting_recorder_child"_s);
    child.setArguments({root});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

    QString folder;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (line.startsWith("recording "))
                    folder = QString::fromLocal8Bit(line.mid(10));
            }
            return !folder.isEmpty() || child.state() != QProcess::Running;
        }(),
        30'000);
    QVERIFY(!folder.isEmpty());

    // Two short turns, the kind a batch would hold back; the child's timers
    // never fire, so no periodic backup writes them.
    child.write("We ship on Friday.\nAnna checks the list.\n");
    const QByteArray said("We ship on Friday.\n\nAnna checks the list.\n\n");
    const QString raw = QDir(folder).filePath(u"raw_transcript.txt"_s);
    QTRY_COMPARE_WITH_TIMEOUT(TestFiles::readFile(raw), said, 10'000);
    QCOMPARE(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());

    // The next start finishes the meeting from what the killed one left.
    PostedNotices notices = std::make_shared<QList<PostedNotice>>();
    MeetingRecorder recorder(meetingTestServices(root, notices));
    QCOMPARE(waitForTask(recorder.recoverUnfinishedMeetings()), 1);
    QCOMPARE(TestFiles::readFile(QDir(folder).filePath(u"transcript.txt"_s)), said);
    QCOMPARE(notices->size(), 1);
    QCOMPARE(notices->first().title, MeetingSaver::savedTitle);
}

QTEST_GUILESS_MAIN(MeetingCrashRecoveryTests)
#include "MeetingCrashRecoveryTests.moc"
