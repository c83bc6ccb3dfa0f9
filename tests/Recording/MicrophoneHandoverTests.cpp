/*
 * Runs a real meeting recorder and a real always-on microphone recorder on one temporary folder,
 * with fake audio input and manual timers. Nobody is signed in, so chunks stay unsent. When both
 * are given the same MicrophoneHandover, a meeting start pauses the continuous recorder and
 * refuses its restarts, and the meeting's stop resumes it with a new chunk. Without the handover
 * the two run side by side. A handover with no recorders reports no meeting and takes start and
 * end calls without effect.
 */
#include "FakeChunkAudioFile.h"
#include "ManualTimers.h"
#include "MeetingTestServices.h"
#include "WaitForTask.h"

#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/MicrophoneHandover.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The meeting recorder and the always-on microphone recorder, real both,
// meeting only through the handover they were handed.
class MicrophoneHandoverTests : public QObject
{
    Q_OBJECT

private slots:
    void aMeetingPausesTheMicrophoneUntilItEnds_data()
    {
        QTest::addColumn<bool>("joined");
        QTest::newRow("joined") << true;
        QTest::newRow("not joined: neither hears of the other") << false;
    }
    void aMeetingPausesTheMicrophoneUntilItEnds()
    {
        QFETCH(bool, joined);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ManualTimers timers;
        auto input = std::make_shared<FakeAudioInput>();
        // Nobody signed in: the chunks wait in their folder, unsent.
        const auto nobody = [] { return std::optional<QString>(); };

        ContinuousRecorder::Services continuousServices;
        continuousServices.makeAudioFile = [input] { return std::make_unique<FakeChunkAudioFile>(input); };
        continuousServices.dataFolder = folder.path();
        continuousServices.timers = timers.factory();
        continuousServices.requestAudioPermission = []() -> QCoro::Task<bool> { co_return true; };
        continuousServices.chunkDuration = 600;
        continuousServices.signedInUserId = nobody;
        ContinuousRecorder continuous(std::move(continuousServices));

        MeetingRecorder::Services meetingServices = meetingTestServices(folder.filePath(u"Meetings"_s));
        meetingServices.timers = timers.factory();
        meetingServices.signedInUserId = nobody;
        MeetingRecorder meeting(std::move(meetingServices));

        if (joined) {
            // The one handover is shared: each recorder gets it and it holds both.
            const auto handover = std::make_shared<MicrophoneHandover>(&meeting, &continuous);
            meeting.setMicrophoneHandover(handover);
            continuous.setMicrophoneHandover(handover);
        }

        QVERIFY(waitForTask(continuous.startRecording()));
        QVERIFY(waitForTask(meeting.startRecording(u"Standup"_s)));
        // Joined, the meeting start has stopped the microphone recorder.
        QCOMPARE(continuous.isRecording(), !joined);
        // A start asked for during the meeting waits for its end too.
        QCOMPARE(waitForTask(continuous.startRecording()), false);
        QCOMPARE(continuous.isPausedForMeeting(), joined);

        // Counts chunks begun on the fake input, to see the resume start a new one.
        const qsizetype chunksBefore = input->started.size();
        waitForTask(meeting.stopRecording());
        // Resuming is waited for rather than checked at once.
        QTRY_VERIFY(continuous.isRecording());
        QCOMPARE(input->started.size(), chunksBefore + (joined ? 1 : 0));
        QVERIFY(!continuous.isPausedForMeeting());

        waitForTask(continuous.stopRecording());
        // Lets the meeting finish saving before the folder is removed.
        waitForTask(meeting.whenSavingsDone());
    }

    // A recorder that goes first leaves the other one alone.
    void aRecorderGoneIsNoMeeting()
    {
        // Made with no recorders; the calls below must return without touching any.
        MicrophoneHandover handover;
        QVERIFY(!handover.isMeetingRecording());
        handover.meetingStarts();
        handover.meetingEnded();
    }
};

QTEST_GUILESS_MAIN(MicrophoneHandoverTests)
#include "MicrophoneHandoverTests.moc"
