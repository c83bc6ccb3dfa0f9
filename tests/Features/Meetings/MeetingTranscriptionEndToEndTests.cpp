/*
 * End-to-end tests of one meeting's transcription, run against the real recorder, transcriber and
 * overlay. A test audio source pushes buffers into the sink the recorder hands it. The recorder's
 * BackendTranscriber asks the local backend for a token and opens a socket to a fake speech
 * service, found through TRANSCRIPTION_SOCKET_URL. Turns that the service sends show up in the
 * recorder's transcripts, in the overlay panel and in the meeting's files. The backend server is
 * started once for the class; every other object is rebuilt in init() and torn down in cleanup(),
 * so each test starts with no connections, requests, notices or files.
 */
#include "Recording/MeetingAudioSource.h"
#include "Recording/MeetingRecorder.h"
#include "Transcription/BackendTranscriber.h"
#include "Features/Meetings/UI/TranscriptOverlayManager.h"
#include "Features/Meetings/UI/TranscriptOverlayView.h"
#include "Features/Meetings/UI/TranscriptOverlayWindow.h"

#include "BackendTestServer.h"
#include "FakeSpeechService.h"
#include "MeetingTestServices.h"
#include "TestFiles.h"
#include "ScopedEnv.h"
#include "WaitForTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Capture as the recorder will get it: 16 kHz mono float buffers pushed
// into the sink.
class TestAudioSource : public MeetingAudioSource
{
public:
    // The stored sink is the only capture state, so isCapturing() tells the tests whether the
    // recorder started or stopped capture.
    void startCapture(BufferSink sink) override { m_sink = std::move(sink); }
    void stopCapture() override { m_sink = {}; }
    bool isCapturing() const { return bool(m_sink); }

    // Pushes one block of `samples` identical samples at 16 kHz mono. Four calls of 4096 give
    // 16384 samples, a little over one second of audio.
    void feed(int samples)
    {
        // With no sink attached, the block is dropped and nothing reaches the recorder.
        if (m_sink)
            m_sink(AudioBlock(QList<float>(samples, 0.1f), 16000, 1));
    }

private:
    BufferSink m_sink;
};

// Collects the texts of every QLabel under root with this object name, in findChildren order; the
// list is empty when no label matches.
QStringList labelTexts(QWidget *root, const QString &objectName)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(objectName))
        texts.append(label->text());
    return texts;
}

} // namespace

// One meeting from the first words to Stop: the real recorder fed with
// test buffers, the real transcriber against a speech service and a
// backend on this machine, and the real overlay.
class MeetingTranscriptionEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void withoutCaptureNothingListens();
    void aMeetingFromFirstWordsToStop();
    void overlayShowsTheTurnInProgressUntilTheFirstFinal();
    void lastWordsOfAStoppedMeetingAreSaved();
    void theServicesLastTurnIsSavedOnce();

private:
    // Started once in initTestCase and shared by all tests; init() clears its recorded requests so
    // that request counts belong to one test.
    BackendTestServer m_server;
    std::unique_ptr<FakeSpeechService> m_speech;
    std::unique_ptr<ScopedEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_home;
    // Shared list of the notices the recorder posts; the tests count it to know when a stopped
    // meeting's files have been written.
    PostedNotices m_notices;
    std::unique_ptr<MeetingRecorder> m_recorder;
    std::unique_ptr<TranscriptOverlayManager> m_overlay;
    // Lives as long as the class; init() attaches it to each new recorder.
    TestAudioSource m_source;
};

void MeetingTranscriptionEndToEndTests::initTestCase()
{
    QVERIFY(m_server.start());
    // Registered once: every test's transcriber gets its token from this route.
    m_server.backend().on("POST", u"/transcribe/token"_s, FakeBackend::Reply::json(200, FakeSpeechService::tokenReply()));
}

// The speech service must start before the environment variable is set, because the variable holds
// its socket URL. The overlay manager is built over the recorder and then handed back to it, so
// the recorder can drive the panel.
void MeetingTranscriptionEndToEndTests::init()
{
    m_speech = std::make_unique<FakeSpeechService>();
    m_speech->setBeginOnConnect(true);
    // As the service does: "Terminate" ends the session with "Termination".
    m_speech->answerTerminateWith({FakeSpeechService::terminationMessage()});
    QVERIFY(m_speech->start());
    m_env = std::make_unique<ScopedEnv>("TRANSCRIPTION_SOCKET_URL", m_speech->socketUrl().toUtf8());
    m_home = std::make_unique<QTemporaryDir>();
    m_notices = std::make_shared<QList<PostedNotice>>();
    MeetingRecorder::Services services = meetingTestServices(m_home->path(), m_notices);
    services.makeTranscriber = BackendTranscriber::factory();
    m_recorder = std::make_unique<MeetingRecorder>(std::move(services));
    m_overlay = std::make_unique<TranscriptOverlayManager>(*m_recorder);
    m_recorder->setTranscriptOverlay(m_overlay.get());
    m_recorder->attachAudioSource(&m_source);
    m_server.backend().clearRequests();
}

void MeetingTranscriptionEndToEndTests::cleanup()
{
    // A test can end mid-recording, so recording is stopped before the objects it uses are
    // destroyed.
    if (m_recorder->isRecording())
        waitForTask(m_recorder->stopRecording());
    // The overlay goes before the recorder it was built over.
    m_overlay.reset();
    m_recorder.reset();
    m_speech.reset();
    m_env.reset();
    m_home.reset();
}

// With no source attached, recording still starts but nothing is captured. The 300 ms wait leaves
// time for any connection or token request, and the counts show that none was made.
void MeetingTranscriptionEndToEndTests::withoutCaptureNothingListens()
{
    m_recorder->attachAudioSource(nullptr);
    // No panel and no socket: the transcriber only starts when there is audio to send.
    QVERIFY(waitForTask(m_recorder->startRecording(u"Standup"_s)));
    QVERIFY(m_recorder->isRecording());
    QVERIFY(!m_overlay->overlayWindow()); // never "Listening..." over nothing
    QTest::qWait(300);
    QCOMPARE(m_speech->connectionCount(), 0);
    QCOMPARE(m_server.backend().requestsTo(u"/transcribe/token"_s).size(), 0);
}

void MeetingTranscriptionEndToEndTests::aMeetingFromFirstWordsToStop()
{
    m_server.backend().on("POST", u"/meeting/in-meeting-qa"_s,
                          FakeBackend::Reply::json(200, R"({"answer": "On Friday, after the review."})"));
    m_server.backend().on(
        "POST", u"/meeting/in-meeting-summary"_s,
        FakeBackend::Reply::json(200, R"({"summary": "Release moves to Friday • Review on Thursday\n- Anna will update the checklist"})"));

    QVERIFY(waitForTask(m_recorder->startRecording(u"Zoom Meeting"_s)));
    QVERIFY(m_source.isCapturing());
    TranscriptOverlayWindow *panel = m_overlay->overlayWindow();
    QVERIFY(panel);
    auto *view = panel->findChild<TranscriptOverlayView *>();
    auto *transcript = panel->findChild<QLabel *>(u"overlayTranscriptText"_s);
    QCOMPARE(transcript->text(), TranscriptOverlayView::listeningText);

    // The transcriber connects asynchronously after startRecording's task ends, so the test polls
    // for up to 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 1, 5'000);
    for (int i = 0; i < 4; ++i)
        m_source.feed(4096);
    QTRY_VERIFY(m_speech->connection().audioBytes() >= 4 * 8000);

    // A finished turn reaches the panel within a second.
    view->setExpanded(true);
    QElapsedTimer clock;
    clock.start();
    m_speech->sendTurn(0, u"We ship on Friday."_s, true);
    QTRY_COMPARE_WITH_TIMEOUT(transcript->text(), u"We ship on Friday."_s, 1'000);
    // Bounds the whole round trip from the service's message to the label at one second.
    QVERIFY(clock.elapsed() <= 1'000);
    QCOMPARE(m_recorder->fullTranscript(), u"We ship on Friday."_s);

    // A question with Return goes to the backend with the transcript; the answer shows.
    QLineEdit *field = view->questionField();
    field->setText(u"When do we ship?"_s);
    QTest::keyClick(field, Qt::Key_Return);
    // The field is disabled while the question is in flight and enabled again once the answer
    // label appears.
    QVERIFY(!field->isEnabled());
    QTRY_COMPARE(labelTexts(panel, u"overlayAnswer"_s), QStringList{u"On Friday, after the review."_s});
    QVERIFY(field->isEnabled());
    const QJsonObject asked = m_server.backend().requestsTo(u"/meeting/in-meeting-qa"_s).first().jsonBody();
    QCOMPARE(asked.value("question"_L1).toString(), u"When do we ship?"_s);
    QCOMPARE(asked.value("transcript"_L1).toString(), u"We ship on Friday."_s);
    // The panel grows to fit the answer.
    QTRY_COMPARE(panel->height(), 570);

    // Summary: its bullets and action items.
    QTest::mouseClick(panel->findChild<QPushButton *>(u"overlaySummaryChip"_s), Qt::LeftButton);
    QTRY_VERIFY(!view->isGeneratingSummary());
    // Going by the expected texts, each "•"-separated part of the summary becomes a line starting
    // "•  ", and the "- " line also becomes an action item with the same prefix.
    QTRY_COMPARE(labelTexts(panel, u"overlayActionItems"_s), QStringList{u"•  - Anna will update the checklist"_s});
    QCOMPARE(labelTexts(panel, u"overlaySummaryText"_s),
             QStringList{u"•  Release moves to Friday\n•  Review on Thursday\n- Anna will update the checklist"_s});
    QCOMPARE(m_server.backend().requestsTo(u"/meeting/in-meeting-summary"_s).first().jsonBody().value("transcript"_L1).toString(),
             u"We ship on Friday."_s);

    // Looking at it: a screenshot run keeps the panel up for a while.
    if (const int lookMs = qEnvironmentVariableIntValue("KESTRIN_OVERLAY_LOOK_MS"); lookMs > 0)
        QTest::qWait(lookMs);

    // Stop: the panel goes, the service hears "Terminate" and a going-away close.
    QPointer<TranscriptOverlayWindow> shown = panel;
    QTest::mouseClick(panel->findChild<QPushButton *>(u"overlayStopButton"_s), Qt::LeftButton);
    QTRY_VERIFY(!m_overlay->overlayWindow());
    QTRY_VERIFY(!shown);
    QTRY_VERIFY(!m_recorder->isRecording());
    QVERIFY(!m_source.isCapturing());
    QTRY_VERIFY_WITH_TIMEOUT(!m_speech->connection().open, 5'000);
    // Exactly one text frame reaches the service, and the socket closes with 1001, the WebSocket
    // "going away" code.
    QCOMPARE(m_speech->connection().textFrames, QStringList{QStringLiteral(R"({"type":"Terminate"})")});
    QCOMPARE(m_speech->connection().closeCode, 1001);
    // A stopped recorder empties both transcript strings.
    QVERIFY(m_recorder->fullTranscript().isEmpty());
    QVERIFY(m_recorder->realtimeTranscript().isEmpty());
}

void MeetingTranscriptionEndToEndTests::overlayShowsTheTurnInProgressUntilTheFirstFinal()
{
    QVERIFY(waitForTask(m_recorder->startRecording(u"Meeting"_s)));
    auto *view = m_overlay->overlayWindow()->findChild<TranscriptOverlayView *>();
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 1, 5'000);

    // Interim turns (last argument false) update the recorder's realtime text.
    m_speech->sendTurn(0, u"so we"_s, false);
    QTRY_COMPARE(view->fullDisplayTranscript(), u"so we"_s);
    m_speech->sendTurn(0, u"so we should"_s, false);
    QTRY_COMPARE(m_recorder->realtimeTranscript(), u"so we should"_s);
    view->refreshTranscript();
    // The view keeps the first interim of a turn until a final arrives, even after a refresh.
    QCOMPARE(view->fullDisplayTranscript(), u"so we"_s); // the first interim stays until a final

    m_speech->sendTurn(0, u"So we should ship."_s, true);
    m_speech->sendTurn(1, u"Agreed."_s, true);
    // Finals are joined with a space, while the realtime text holds only the latest turn.
    QTRY_COMPARE(m_recorder->fullTranscript(), u"So we should ship. Agreed."_s);
    QTRY_COMPARE(view->fullDisplayTranscript(), u"So we should ship. Agreed."_s);
    QCOMPARE(m_recorder->realtimeTranscript(), u"Agreed."_s);
}

void MeetingTranscriptionEndToEndTests::lastWordsOfAStoppedMeetingAreSaved()
{
    QVERIFY(waitForTask(m_recorder->startRecording(u"Meeting"_s)));
    const QString folder = m_recorder->currentMeeting()->folderPath;
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 1, 5'000);
    // An interim that is still pending when Stop comes is not lost.
    m_speech->sendTurn(0, u"unfinished thought"_s, false);
    QTRY_COMPARE(m_recorder->realtimeTranscript(), u"unfinished thought"_s);
    waitForTask(m_recorder->stopRecording());
    QVERIFY(!m_overlay->overlayWindow());
    // The transcriber hands over the last words after the panel is gone: the
    // idle recorder keeps its strings empty, and the words reach the files.
    QVERIFY(m_recorder->realtimeTranscript().isEmpty());
    QVERIFY(m_recorder->fullTranscript().isEmpty());
    QTRY_COMPARE(m_notices->size(), 1);
    // Each turn is written followed by a blank line.
    QCOMPARE(TestFiles::readFile(QDir(folder).filePath(u"transcript.txt"_s)), QByteArray("unfinished thought\n\n"));

    // The same lifelong transcriber serves the next meeting.
    QVERIFY(waitForTask(m_recorder->startRecording(u"Meeting"_s)));
    // Each new meeting opens a new socket, so the count becomes 2.
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 2, 5'000);
    m_speech->sendTurn(0, u"Second meeting."_s, true);
    QTRY_COMPARE(m_recorder->fullTranscript(), u"Second meeting."_s);
}

// The service answers "Terminate" with the final of the turn in progress:
// the meeting keeps that text, in place of what was heard before the stop.
void MeetingTranscriptionEndToEndTests::theServicesLastTurnIsSavedOnce()
{
    QVERIFY(waitForTask(m_recorder->startRecording(u"Meeting"_s)));
    const QString folder = m_recorder->currentMeeting()->folderPath;
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 1, 5'000);
    m_speech->sendTurn(0, u"We ship on Friday."_s, true);
    m_speech->sendTurn(1, u"so the last"_s, false);
    QTRY_COMPARE(m_recorder->realtimeTranscript(), u"so the last"_s);
    // Terminate is now answered with turn 1's final, then termination; the final replaces the
    // interim "so the last".
    m_speech->answerTerminateWith({FakeSpeechService::turnMessage(1, u"So, the last words."_s, true),
                                   FakeSpeechService::terminationMessage()},
                                  1000);

    waitForTask(m_recorder->stopRecording());
    QTRY_COMPARE(m_notices->size(), 1);
    // The interim does not appear alongside its final, and the raw file holds the same two turns
    // as the cleaned one.
    const QByteArray expected("We ship on Friday.\n\nSo, the last words.\n\n");
    QCOMPARE(TestFiles::readFile(QDir(folder).filePath(u"transcript.txt"_s)), expected);
    QCOMPARE(TestFiles::readFile(QDir(folder).filePath(u"raw_transcript.txt"_s)), expected);
}

QTEST_MAIN(MeetingTranscriptionEndToEndTests)
#include "MeetingTranscriptionEndToEndTests.moc"
