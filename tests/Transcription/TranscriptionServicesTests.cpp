/*
 * Exercises the transcription services against a local fake backend and temporary folders.
 * ProactiveTranscriptFeed collects final texts and hands the recent window to a send callback on
 * each tick, and ProactiveFeedSender posts a window to the backend. TranscriptManager appends each
 * segment to an owner-only file while publishing the last ten, and FastLLMHelper calls the meeting
 * assistant routes and maps their replies to results or DomainErrors. One BackendTestServer is
 * shared by every test, and asynchronous work is awaited with waitForTask, settleTask or QTRY
 * macros, while LogCapture checks what was logged.
 */
#include "Transcription/FastLLMHelper.h"
#include "Transcription/ProactiveFeedSender.h"
#include "Transcription/ProactiveTranscriptFeed.h"
#include "Transcription/TranscriptManager.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Utilities/Notifications/NotificationCenter.h"

#include "BackendTestServer.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Returns an empty string when the file cannot be opened, so a missing file compares like an empty
// one.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The transcript feed, the transcript file writer and the meeting
// assistant's routes.
class TranscriptionServicesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void feedSendsTheRecentWindow_data();
    void feedSendsTheRecentWindow();
    void feedDropsTextOlderThanTheWindow();
    void feedNeverResendsAnUnchangedWindow();
    void feedStartForgetsTheLastSession();
    void feedRequestCarriesBearerAndTimestamp();
    void feedWithoutSignInSendsNoAuthorization();

    void writerPutsEachSegmentOnDiskAsItComes();
    void writerPublishesTheLastTenSegments();
    void writerTakesSegmentsFromAnyThread();
    void writerWithoutAFileKeepsEverySegment();
    void writerKeepsSegmentsWhoseWriteFailed();
    void writerDropsNothingAddedBeforeClose();
    void writerRefusesWhatIsPlantedInItsPlace_data();
    void writerRefusesWhatIsPlantedInItsPlace();

    void assistantErrors_data();
    void assistantErrors();
    void assistantNeedsASignIn();
    void questionCarriesQuestionTranscriptAndBearer();
    void panelRepliesAreBounded();
    void logsCountWhatAReaderSees();
    void finalSummaryMarksThePlaceholder_data();
    void finalSummaryMarksThePlaceholder();
    void actionItems_data();
    void actionItems();

private:
    // Started once for the whole run and shared by every test; its token is empty while signed
    // out.
    BackendTestServer m_server;
};

void TranscriptionServicesTests::initTestCase()
{
    QVERIFY(m_server.start());
}

void TranscriptionServicesTests::init()
{
    // Some tests sign out; signing in here restores the bearer token for the next one.
    if (m_server.token().isEmpty())
        m_server.signIn();
    // Without this, requestsTo would also count requests left by earlier tests.
    m_server.backend().clearRequests();
}

// ---- Feed ----

void TranscriptionServicesTests::feedSendsTheRecentWindow_data()
{
    // The window must reach 10 characters before it is sent: nine wait and ten go. Several finals
    // are joined by a single blank.
    QTest::addColumn<QStringList>("finals");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("nine characters wait") << QStringList{u"123456789"_s} << QStringList{};
    QTest::newRow("ten characters go") << QStringList{u"1234567890"_s} << QStringList{u"1234567890"_s};
    QTest::newRow("joined by blanks") << QStringList{u"hello"_s, u"world"_s} << QStringList{u"hello world"_s};
}

void TranscriptionServicesTests::feedSendsTheRecentWindow()
{
    QFETCH(QStringList, finals);
    QStringList sent;
    // Each window the feed hands over lands in sent.
    ProactiveTranscriptFeed feed({}, [&](const QString &text) { sent.append(text); });
    feed.start();
    for (const QString &text : finals)
        feed.add(text);
    feed.tick();
    QTEST(sent, "sent");
}

void TranscriptionServicesTests::feedDropsTextOlderThanTheWindow()
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList sent;
    ProactiveTranscriptFeed feed({}, [&](const QString &text) { sent.append(text); });
    // The injected clock lets the test move time forward without waiting.
    feed.setClock([&] { return now; });
    feed.start();
    feed.add(u"the first remark"_s);
    feed.tick();
    now = now.addMSecs(3'000);
    feed.tick(); // under 4.5 s since the last send
    now = now.addMSecs(18'000);
    feed.add(u"a later remark"_s); // 21 s after the first: it goes
    feed.tick();
    // The second window holds only the later remark, so text 21 s old has left the window, while
    // the tick at 3 s sent nothing.
    QCOMPARE(sent, (QStringList{u"the first remark"_s, u"a later remark"_s}));
}

void TranscriptionServicesTests::feedNeverResendsAnUnchangedWindow()
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList sent;
    ProactiveTranscriptFeed feed({}, [&](const QString &text) { sent.append(text); });
    feed.setClock([&] { return now; });
    feed.start();
    feed.add(u"nothing new after this"_s);
    // Ticks come 5 s apart, past the 4.5 s gap, yet only one send happens because the window text
    // has not changed.
    for (int i = 0; i < 3; ++i) {
        feed.tick();
        now = now.addMSecs(5'000);
    }
    QCOMPARE(sent.size(), 1);
    feed.add(u"more"_s);
    feed.tick();
    // Fifteen seconds after it was added, the first text is still in the window, so the new text
    // follows it after a blank.
    QCOMPARE(sent.last(), u"nothing new after this more"_s);
}

void TranscriptionServicesTests::feedStartForgetsTheLastSession()
{
    QStringList sent;
    ProactiveTranscriptFeed feed({}, [&](const QString &text) { sent.append(text); });
    feed.start();
    feed.stop();
    // A final flushed by the stop lands after the feed stopped...
    feed.add(u"the end of the last dictation"_s);
    feed.start();
    feed.tick();
    // ...and never goes out with the next session.
    QVERIFY(sent.isEmpty());
    // start clears the buffered texts as well, so nothing added before it reaches the next tick.
    QVERIFY(feed.bufferedTexts().isEmpty());
}

void TranscriptionServicesTests::feedRequestCarriesBearerAndTimestamp()
{
    // The route answers 200 with task_created true, which the sender logs once at Info level.
    m_server.backend().on("POST", u"/proactive/process-transcript"_s,
                          FakeBackend::Reply::json(200, R"({"task_created": true})"));
    LogCapture log;
    waitForTask(ProactiveFeedSender::send(u"we should ship friday"_s, 20));
    const QList<FakeBackend::Request> requests = m_server.backend().requestsTo(u"/proactive/process-transcript"_s);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().header("Authorization"), ("Bearer " + m_server.token()).toUtf8());
    const QJsonObject body = requests.first().jsonBody();
    QCOMPARE(body.value("transcript"_L1).toString(), u"we should ship friday"_s);
    QCOMPARE(body.value("context_duration_seconds"_L1).toInt(), 20);
    // The timestamp is UTC in whole seconds with a trailing Z, with no fraction or offset.
    QVERIFY(QRegularExpression(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"_s)
                .match(body.value("timestamp"_L1).toString())
                .hasMatch());
    QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Audio, u"✅ Proactive agent created task from transcript"_s), 1);

    // Only 200 counts as success: a 201 reply is logged as a warning naming its status.
    m_server.backend().on("POST", u"/proactive/process-transcript"_s, FakeBackend::Reply::json(201, "{}"));
    waitForTask(ProactiveFeedSender::send(u"another window"_s, 20));
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio, u"Proactive agent returned status 201"_s), 1);
}

void TranscriptionServicesTests::feedWithoutSignInSendsNoAuthorization()
{
    // Signed out, the request still goes out, just without an Authorization header; the next init
    // signs in again.
    m_server.signOut();
    m_server.backend().on("POST", u"/proactive/process-transcript"_s, FakeBackend::Reply::json(200, "{}"));
    waitForTask(ProactiveFeedSender::send(u"anyone there"_s, 20));
    const QList<FakeBackend::Request> requests = m_server.backend().requestsTo(u"/proactive/process-transcript"_s);
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests.first().header("Authorization").isEmpty());
}

// ---- Writer ----

// No segment waits for a flush: a crash right after a turn keeps it.
void TranscriptionServicesTests::writerPutsEachSegmentOnDiskAsItComes()
{
    // A file left from an earlier run is replaced, not appended to: after the first segment the
    // file holds only that segment.
    QTemporaryDir folder;
    QFile stale(folder.filePath(u"raw_transcript.txt"_s));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("from an earlier run");
    stale.close();

    const QString first(10, u'a'), second(60, u'b'), third(10, u'c');
    TranscriptManager writer(folder.path());
    writer.addTranscriptSegment(first);
    writer.addTranscriptSegment(QString()); // ignored
    // Each segment is written with a blank line after it, and writes finish asynchronously, so
    // QTRY polls until the file catches up.
    QTRY_COMPARE(readFile(writer.rawTranscriptPath()), first + u"\n\n"_s);
    writer.addTranscriptSegment(second);
    QTRY_COMPARE(readFile(writer.rawTranscriptPath()), first + u"\n\n"_s + second + u"\n\n"_s);
    writer.addTranscriptSegment(third);
    QTRY_COMPARE(readFile(writer.rawTranscriptPath()),
                 first + u"\n\n"_s + second + u"\n\n"_s + third + u"\n\n"_s);
    // The transcript file can be read and written by its owner only.
    QCOMPARE(QFile::permissions(writer.rawTranscriptPath()),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    writer.addTranscriptSegment(u"short"_s);
    // getCompleteTranscript reads back the whole file, including the segment added just before, in
    // order of arrival.
    QCOMPARE(waitForTask(writer.getCompleteTranscript()),
             first + u"\n\n"_s + second + u"\n\n"_s + third + u"\n\n"_s + u"short\n\n"_s);
}

void TranscriptionServicesTests::writerPublishesTheLastTenSegments()
{
    QTemporaryDir folder;
    TranscriptManager writer(folder.path());
    QStringList expected;
    for (int i = 1; i <= 12; ++i) {
        writer.addTranscriptSegment(u"segment %1"_s.arg(i));
        if (i >= 3)
            expected.append(u"segment %1"_s.arg(i));
    }
    // Twelve segments leave segments 3 to 12 published, joined by a blank line with no trailing
    // separator; added on the writer's own thread, the text is current at once.
    QCOMPARE(writer.recentTranscript(), expected.join(u"\n\n"_s));
}

void TranscriptionServicesTests::writerTakesSegmentsFromAnyThread()
{
    QTemporaryDir folder;
    TranscriptManager writer(folder.path());
    QSignalSpy published(&writer, &TranscriptManager::recentTranscriptChanged);
    // Segments and the flush come from another thread, which is joined before the checks.
    QThread *caller = QThread::create([&writer] {
        for (int i = 1; i <= 3; ++i)
            writer.addTranscriptSegment(u"from a worker %1"_s.arg(i));
        writer.flushToDisk();
    });
    caller->start();
    QVERIFY(caller->wait(10'000));
    delete caller;
    // The published text changes on the writer's own thread only.
    QTRY_COMPARE(writer.recentTranscript(), u"from a worker 1\n\nfrom a worker 2\n\nfrom a worker 3"_s);
    // recentTranscriptChanged fires once per segment, three times in all.
    QCOMPARE(published.size(), 3);
    QCOMPARE(waitForTask(writer.getCompleteTranscript()),
             u"from a worker 1\n\nfrom a worker 2\n\nfrom a worker 3\n\n"_s);
}

void TranscriptionServicesTests::writerWithoutAFileKeepsEverySegment()
{
    QTemporaryDir folder;
    // The folder does not exist, so no file can be written and the complete transcript comes from
    // memory.
    TranscriptManager writer(folder.filePath(u"missing-folder"_s));
    QStringList all;
    for (int i = 1; i <= 12; ++i) {
        writer.addTranscriptSegment(u"segment %1"_s.arg(i));
        all.append(u"segment %1"_s.arg(i));
    }
    writer.flushToDisk();
    // Not only the ten recent ones: every segment of the meeting.
    QCOMPARE(waitForTask(writer.getCompleteTranscript()), all.join(u"\n\n"_s));
}

void TranscriptionServicesTests::writerKeepsSegmentsWhoseWriteFailed()
{
    QTemporaryDir folder;
    LogCapture log;
    TranscriptManager writer(folder.path());
    const QString first(60, u'a'), second(70, u'b');
    writer.addTranscriptSegment(first);
    // 60 characters plus the two newlines make 62 bytes on disk.
    QTRY_COMPARE(QFileInfo(writer.rawTranscriptPath()).size(), qint64(62));

    // The file may not grow: the next write fails as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit covers the whole process, so the original is saved to be put back for the tests
    // that follow.
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    rlimit full = original;
    // A soft limit of 62 bytes equals the file's size, so any growth fails; with SIGXFSZ ignored,
    // the write returns an error instead of the signal ending the process.
    full.rlim_cur = 62;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
    writer.addTranscriptSegment(second);
    QTRY_VERIFY(!log.linesContaining(u"Failed to write transcript segments"_s).isEmpty());
    // The limit is restored only after the failure has been logged, so the second segment is known
    // to have failed.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);

    // Room again: the kept segment is written with the next one.
    writer.addTranscriptSegment(u"third"_s);
    // The failed second segment was kept and written ahead of the third, so none is lost or
    // reordered.
    QCOMPARE(waitForTask(writer.getCompleteTranscript()),
             first + u"\n\n"_s + second + u"\n\n"_s + u"third\n\n"_s);
}

void TranscriptionServicesTests::writerDropsNothingAddedBeforeClose()
{
    QTemporaryDir folder;
    QString path;
    {
        TranscriptManager writer(folder.path());
        path = writer.rawTranscriptPath();
        writer.addTranscriptSegment(u"one"_s);
        writer.addTranscriptSegment(u"two"_s);
        // close writes out what was added before it; the segment added after close never reaches
        // the file.
        writer.close();
        writer.addTranscriptSegment(u"after close"_s);
    }
    // The writer is destroyed at the end of the block, so the file is read only after the writer
    // is gone.
    QCOMPARE(readFile(path), u"one\n\ntwo\n\n"_s);
}

// A link or a FIFO left where the transcript goes is neither followed nor
// waited on: the meeting's words stay in memory and the link's target is
// untouched.
void TranscriptionServicesTests::writerRefusesWhatIsPlantedInItsPlace_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("link") << false;
    QTest::newRow("fifo") << true;
}

void TranscriptionServicesTests::writerRefusesWhatIsPlantedInItsPlace()
{
    QFETCH(bool, fifo);
    QTemporaryDir folder;
    LogCapture log;
    const QString planted = folder.filePath(u"raw_transcript.txt"_s);
    const QString target = folder.filePath(u"elsewhere.txt"_s);
    QFile elsewhere(target);
    QVERIFY(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.write("keep me");
    elsewhere.close();
    // A FIFO with no reader would block an open for writing, and a symbolic link would carry
    // writes on to elsewhere.txt.
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(target, planted));

    TranscriptManager writer(folder.path());
    const QString first(60, u'a');
    writer.addTranscriptSegment(first);
    writer.addTranscriptSegment(u"second"_s);
    // With the file refused, the transcript comes from memory, joined without a trailing
    // separator.
    QCOMPARE(waitForTask(writer.getCompleteTranscript()), first + u"\n\n"_s + u"second"_s);
    QCOMPARE(readFile(target), u"keep me"_s);
    QVERIFY(!log.linesContaining(u"Failed to open transcript file"_s).isEmpty());
}

// ---- Assistant ----

void TranscriptionServicesTests::assistantErrors_data()
{
    // The codes seen here are 4 for a reply that cannot be parsed, 8 for an HTTP status other than
    // 200, and 9 when success is missing or not a Boolean. Code 3 means the backend reported
    // failure, with its message or "Unknown backend error". The question route and the final
    // summary word the status error differently.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");

    QTest::newRow("answer not text") << u"ask"_s << u"/meeting/in-meeting-qa"_s << 200 << QByteArray(R"({"answer": 42})")
                                     << 4 << u"Failed to parse response"_s;
    QTest::newRow("question 201") << u"ask"_s << u"/meeting/in-meeting-qa"_s << 201 << QByteArray(R"({"answer": "x"})")
                                  << 8 << u"Backend error: 201"_s;
    QTest::newRow("summary not JSON") << u"summary"_s << u"/meeting/in-meeting-summary"_s << 200 << QByteArray("oops")
                                      << 4 << u"Failed to parse response"_s;
    QTest::newRow("final 500") << u"final"_s << u"/meeting/generate-summary"_s << 500 << QByteArray("{}") << 8
                               << u"Backend HTTP error: 500"_s;
    QTest::newRow("success as text") << u"final"_s << u"/meeting/generate-summary"_s << 200
                                     << QByteArray(R"({"success": "true"})") << 9
                                     << u"Missing success field in response"_s;
    QTest::newRow("success false") << u"final"_s << u"/meeting/generate-summary"_s << 200
                                   << QByteArray(R"({"success": false})") << 3 << u"Backend error: Unknown backend error"_s;
    QTest::newRow("success false with message") << u"final"_s << u"/meeting/generate-summary"_s << 200
                                                << QByteArray(R"({"success": false, "message": "quota"})") << 3
                                                << u"Backend error: quota"_s;
    QTest::newRow("final not an object") << u"final"_s << u"/meeting/generate-summary"_s << 200 << QByteArray("[1]") << 4
                                         << u"Failed to parse JSON response"_s;
}

void TranscriptionServicesTests::assistantErrors()
{
    QFETCH(QString, operation);
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    QFETCH(QString, description);
    m_server.backend().on("POST", route, FakeBackend::Reply::json(status, reply));
    const FastLLMHelper helper;
    const DomainError *error = nullptr;
    // Declared outside the branches so they outlive them while error, taken from them, is checked
    // below.
    TaskOutcome<QString> askOutcome;
    TaskOutcome<InMeetingSummary> summaryOutcome;
    TaskOutcome<FinalSummary> finalOutcome;
    if (operation == "ask"_L1) {
        askOutcome = settleTask(helper.askQuestion(u"q"_s, u"t"_s));
        error = askOutcome.errorAs<DomainError>();
    } else if (operation == "summary"_L1) {
        summaryOutcome = settleTask(helper.generateSummary(u"t"_s));
        error = summaryOutcome.errorAs<DomainError>();
    } else {
        finalOutcome = settleTask(helper.generateFinalSummary(u"t"_s));
        error = finalOutcome.errorAs<DomainError>();
    }
    QVERIFY(error);
    QCOMPARE(error->domain(), u"FastLLMHelper"_s);
    QCOMPARE(error->code(), code);
    QCOMPARE(error->description(), description);
}

void TranscriptionServicesTests::assistantNeedsASignIn()
{
    m_server.signOut();
    const FastLLMHelper helper;
    const TaskOutcome<QString> ask = settleTask(helper.askQuestion(u"q"_s, u"t"_s));
    QVERIFY(ask.errorAs<DomainError>());
    // Signed out, the call fails with code 5 and sends nothing; the final summary words its error
    // differently.
    QCOMPARE(ask.errorAs<DomainError>()->code(), 5);
    QCOMPARE(ask.errorDescription(), u"Not authenticated"_s);
    const TaskOutcome<FinalSummary> final = settleTask(helper.generateFinalSummary(u"t"_s));
    QCOMPARE(final.errorDescription(), u"User not authenticated"_s);
    QCOMPARE(m_server.backend().requestsTo(u"/meeting/in-meeting-qa"_s).size(), 0);
    QCOMPARE(m_server.backend().requestsTo(u"/meeting/generate-summary"_s).size(), 0);
}

void TranscriptionServicesTests::questionCarriesQuestionTranscriptAndBearer()
{
    LogCapture log;
    m_server.backend().on("POST", u"/meeting/in-meeting-qa"_s, FakeBackend::Reply::json(200, R"({"answer": "Friday"})"));
    const FastLLMHelper helper;
    QCOMPARE(waitForTask(helper.askQuestion(u"When do we ship?"_s, u"We ship on Friday."_s)), u"Friday"_s);
    const FakeBackend::Request request = m_server.backend().requestsTo(u"/meeting/in-meeting-qa"_s).first();
    QCOMPARE(request.header("Authorization"), ("Bearer " + m_server.token()).toUtf8());
    // The body holds exactly the question and the transcript.
    QCOMPARE(request.jsonBody(), (QJsonObject{{u"question"_s, u"When do we ship?"_s}, {u"transcript"_s, u"We ship on Friday."_s}}));
    QVERIFY(log.linesContaining(u"When do we ship"_s).isEmpty()); // the question stays out of the log
}

// "ok 👍🏽" is four characters to a reader, and so to the log.
void TranscriptionServicesTests::logsCountWhatAReaderSees()
{
    // The thumbs-up with a skin-tone modifier is two code points and four UTF-16 units, so
    // QString::size would give 7; counting what a reader sees gives o, k, blank and one emoji, 4.
    LogCapture log;
    m_server.backend().on("POST", u"/meeting/in-meeting-qa"_s,
                          FakeBackend::Reply::json(200, QJsonDocument(QJsonObject{{u"answer"_s, u"ok 👍🏽"_s}}).toJson()));
    const FastLLMHelper helper;
    QCOMPARE(waitForTask(helper.askQuestion(u"ok 👍🏽"_s, u"t"_s)), u"ok 👍🏽"_s);
    QCOMPARE(log.linesContaining(u"Asking question via backend (4 chars)"_s).size(), 1);
    QCOMPARE(log.linesContaining(u"Q&A answer received: 4 chars"_s).size(), 1);
}

// A runaway reply is cut to what the panel shows, and the cut is logged.
void TranscriptionServicesTests::panelRepliesAreBounded()
{
    LogCapture log;
    const qsizetype limit = FastLLMHelper::maxPanelReplyLength;
    // Each repeat is 17 characters, so the reply is 17 times the limit long.
    const QString huge = u"- Ann will check\n"_s.repeated(int(limit)); // far past the limit
    m_server.backend().on("POST", u"/meeting/in-meeting-qa"_s,
                          FakeBackend::Reply::json(200, QJsonDocument(QJsonObject{{u"answer"_s, huge}}).toJson()));
    m_server.backend().on("POST", u"/meeting/in-meeting-summary"_s,
                          FakeBackend::Reply::json(200, QJsonDocument(QJsonObject{{u"summary"_s, huge}}).toJson()));
    const FastLLMHelper helper;
    const QString answer = waitForTask(helper.askQuestion(u"q"_s, u"t"_s));
    // The answer is cut to limit characters plus one added ellipsis, and what remains is the start
    // of the reply.
    QCOMPARE(answer.size(), limit + 1);
    QVERIFY(answer.endsWith(u'…'));
    QVERIFY(huge.startsWith(answer.chopped(1)));
    const InMeetingSummary summary = waitForTask(helper.generateSummary(u"t"_s));
    QCOMPARE(summary.summary, answer);
    // The summary text is cut the same way, and its action items number at most a tenth of the
    // limit.
    QVERIFY(summary.actionItems.size() <= limit / 10);
    // One cut is logged per reply, once for the answer and once for the summary.
    QCOMPARE(log.linesContaining(u"cut to 20000 characters"_s).size(), 2);
}

void TranscriptionServicesTests::finalSummaryMarksThePlaceholder_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<bool>("notified");

    // A real summary passes through, and an empty one is replaced by summaryPlaceholder and
    // flagged. A status of processing also gives the placeholder, even with text present, and
    // posts MeetingSummaryGenerating.
    QTest::newRow("summary") << QByteArray(R"({"success": true, "summary": "We agreed."})") << u"We agreed."_s << false
                             << false;
    QTest::newRow("empty summary") << QByteArray(R"({"success": true, "summary": ""})") << FastLLMHelper::summaryPlaceholder
                                   << true << false;
    QTest::newRow("queued") << QByteArray(R"({"success": true, "status": "processing", "summary": "text"})")
                            << FastLLMHelper::summaryPlaceholder << true << true;
}

void TranscriptionServicesTests::finalSummaryMarksThePlaceholder()
{
    QFETCH(QByteArray, reply);
    m_server.backend().on("POST", u"/meeting/generate-summary"_s, FakeBackend::Reply::json(200, reply));
    QStringList posted;
    // The connection is tied to receiver, so it ends when the test returns and the lambda's
    // captured locals go out of scope.
    QObject receiver;
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, &receiver,
            [&](const NotificationCenter::Notification &notification) { posted.append(notification.name); });
    const FastLLMHelper helper;
    const FinalSummary summary = waitForTask(helper.generateFinalSummary(u"the transcript"_s));
    QTEST(summary.text, "text");
    QTEST(summary.isPlaceholder, "placeholder");
    // Gives a queued notification time to arrive, so an absent one in the negative rows is not
    // merely late.
    QTest::qWait(50);
    const bool notified = posted.contains(u"MeetingSummaryGenerating"_s);
    QTEST(notified, "notified");
    // The request carries default meeting details: a fixed title, a participants array and a null
    // duration.
    const QJsonObject body = m_server.backend().requestsTo(u"/meeting/generate-summary"_s).last().jsonBody();
    QCOMPARE(body.value("meeting_title"_L1).toString(), u"Meeting Summary"_s);
    QVERIFY(body.value("participants"_L1).isArray());
    QVERIFY(body.value("duration_minutes"_L1).isNull());
}

void TranscriptionServicesTests::actionItems_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("items");

    // A line is picked when it holds one of the markers -, * or •, even inside a word as in
    // Follow-up, together with a keyword such as will, should, ACTION or need. Picked lines come
    // back trimmed and in order, and blank lines are skipped.
    QTest::newRow("hyphen and will") << u"- Anna will send the deck"_s << QStringList{u"- Anna will send the deck"_s};
    QTest::newRow("bullet without keyword") << u"• The budget was discussed"_s << QStringList{};
    QTest::newRow("should without marker") << u"We should meet again"_s << QStringList{};
    QTest::newRow("asterisk and ACTION") << u"  * ACTION: book the room  "_s << QStringList{u"* ACTION: book the room"_s};
    QTest::newRow("hyphen in the middle, needs") << u"Follow-up needs a date"_s << QStringList{u"Follow-up needs a date"_s};
    QTest::newRow("no lines, no markers") << u"A calm meeting that will end soon"_s << QStringList{};
    QTest::newRow("several lines") << u"Summary:\n• Ben should review\n\n• Notes only\n- Need budget"_s
                                   << QStringList{u"• Ben should review"_s, u"- Need budget"_s};
}

void TranscriptionServicesTests::actionItems()
{
    QFETCH(QString, summary);
    QTEST(FastLLMHelper::pickActionItems(summary), "items");
}

QTEST_GUILESS_MAIN(TranscriptionServicesTests)
#include "TranscriptionServicesTests.moc"
