/*
 * Tests drive MeetingSaver against a fresh temporary home and meeting folder for each test, using
 * test services whose clock is fixed 125 seconds after the meeting start and whose summary
 * generator a test may replace. Each test calls save, which runs the saver's task to completion.
 * It then inspects the files left in the folder (transcript.txt, summary.txt, raw_transcript.txt,
 * metadata.json, .pending.json), the posted notices and the captured log lines. The cases cover
 * summary outcomes, transcript recovery, a lost transcript, final metadata with file modes, the
 * completion report and a failed write.
 */
#include "Recording/MeetingFolder.h"
#include "Recording/MeetingSaver.h"

#include "LogCapture.h"
#include "MeetingTestServices.h"
#include "TestFiles.h"
#include "WaitForTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// How the replaced summary generator answers: with real text, with the placeholder text flagged as
// such, or by throwing.
enum class SummaryAnswer { text, placeholder, failure };

// Fixed UTC start that every time check is measured from, e.g. the clock at start + 125 s gives
// endTime 16:32:05Z.
const QDateTime start(QDate(2026, 12, 12), QTime(16, 30, 0), Qt::UTC);

} // namespace

class MeetingSaverTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void summaryOutcomes_data();
    void summaryOutcomes();
    void emptyTranscriptIsRecovered_data();
    void emptyTranscriptIsRecovered();
    void noTranscriptIsAFailedSave();
    void finalMetadataAndPendingUploads();
    void completionReport_data();
    void completionReport();
    void aFailedWriteDoesNotEndTheSaving();

private:
    QString file(const QString &name) const { return QString::fromUtf8(TestFiles::readFile(path(name))); }
    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }
    // Built from fixed values plus the current folder and m_context, so a test that sets m_context
    // before save hands that context to the saver.
    MeetingRecord meeting() const
    {
        return MeetingRecord{u"MEETING-1"_s, u"Dec 12, 16:30"_s, u"Zoom"_s, start, m_folder, std::nullopt, m_context, {}};
    }
    // Each call builds a fresh saver over m_services, so anything a test changes in m_services
    // beforehand takes effect; waitForTask blocks until the task finishes.
    void save(const QString &transcript, MeetingSaver::Options options = {})
    {
        MeetingSaver saver(m_services);
        waitForTask(saver.save(meeting(), transcript, options));
    }

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_folder;
    PostedNotices m_notices;
    MeetingSaver::Services m_services;
    // The context the meeting's start got.
    std::optional<MeetingContext> m_context;
    // Transcripts the replaced generator was asked to summarize, used to check whether a summary
    // was requested at all.
    QStringList m_summaryRequests;
};

// Runs before every test function and every data row, so no folder, notice, context or request
// carries over.
void MeetingSaverTests::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    // The folder is named from the local form of the start, and the result is dereferenced
    // directly.
    m_folder = *MeetingFolder::create(m_home->path(), start.toLocalTime());
    m_notices = std::make_shared<QList<PostedNotice>>();
    m_services = meetingTestServices(m_home->path(), m_notices).saving;
    // The clock is pinned at start + 125 s, which is where finalMetadataAndPendingUploads gets
    // endTime 16:32:05Z and a duration of 125.
    m_services.now = [] { return start.addSecs(125); };
    m_summaryRequests.clear();
    m_context.reset();
}

void MeetingSaverTests::summaryOutcomes_data()
{
    QTest::addColumn<SummaryAnswer>("answer");
    QTest::addColumn<bool>("skipSummary");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("hasSummary");
    QTest::addColumn<QString>("noticeBody");

    const QString summarized = u"Your Dec 12, 16:30 meeting has been transcribed and summarized."_s;
    const QString transcribed = u"Your Dec 12, 16:30 meeting transcript has been saved."_s;
    // In every row transcript.txt and summary.txt are expected to hold the same text: the summary
    // when a real one comes back, otherwise the spoken words.
    QTest::newRow("a summary") << SummaryAnswer::text << false << u"Summary: ship Friday"_s << true << summarized;
    QTest::newRow("the waiting text is no summary")
        << SummaryAnswer::placeholder << false << u"We ship on Friday."_s << false << transcribed;
    QTest::newRow("the service fails") << SummaryAnswer::failure << false << u"We ship on Friday."_s << false
                                       << transcribed;
    // With the skip flag set, the generator must receive no request at all, and the notice falls
    // back to the transcript-only body.
    QTest::newRow("quitting asks for none") << SummaryAnswer::text << true << u"We ship on Friday."_s << false
                                            << transcribed;
}

void MeetingSaverTests::summaryOutcomes()
{
    QFETCH(SummaryAnswer, answer);
    QFETCH(bool, skipSummary);
    QFETCH(QString, saved);
    QFETCH(bool, hasSummary);

    // Records each request, then throws, returns the placeholder with its flag set, or returns
    // real text, depending on the row.
    m_services.generateFinalSummary = [this, answer](QString transcript) -> QCoro::Task<FinalSummary> {
        m_summaryRequests.append(transcript);
        if (answer == SummaryAnswer::failure)
            throw std::runtime_error("backend down");
        if (answer == SummaryAnswer::placeholder)
            co_return FinalSummary{FastLLMHelper::summaryPlaceholder, true};
        co_return FinalSummary{u"Summary: ship Friday"_s, false};
    };
    save(u"We ship on Friday."_s, MeetingSaver::Options{skipSummary, std::nullopt, true});

    // An empty list proves no request was made when the summary is skipped; otherwise exactly one
    // request with the full transcript.
    QCOMPARE(m_summaryRequests, skipSummary ? QStringList{} : QStringList{u"We ship on Friday."_s});
    QCOMPARE(file(u"transcript.txt"_s), saved);
    QCOMPARE(file(u"summary.txt"_s), saved);
    // The raw file keeps the words as given, whatever the summary outcome.
    QCOMPARE(file(u"raw_transcript.txt"_s), u"We ship on Friday."_s);
    const QJsonObject metadata = QJsonDocument::fromJson(TestFiles::readFile(path(u"metadata.json"_s))).object();
    QCOMPARE(metadata.value("hasSummary"_L1).toBool(), hasSummary);
    // Exactly one notice in every outcome; only its body differs.
    QCOMPARE(m_notices->size(), 1);
    QCOMPARE(m_notices->first().title, u"Meeting Saved"_s);
    QTEST(m_notices->first().body, "noticeBody");
}

void MeetingSaverTests::emptyTranscriptIsRecovered_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("saved");
    // With both files present, the backup wins over the raw file.
    QTest::newRow("from the live backup first") << u"backed up words"_s << u"raw words"_s << u"backed up words"_s;
    // An empty backup falls through to the raw file, whose trailing blank lines survive, so no
    // trimming is expected.
    QTest::newRow("then from the writer's file") << QString() << u"raw words\n\n"_s << u"raw words\n\n"_s;
}

void MeetingSaverTests::emptyTranscriptIsRecovered()
{
    QFETCH(QString, backup);
    QFETCH(QString, raw);
    QVERIFY(TestFiles::writeFile(path(u"live_transcript_backup.txt"_s), backup.toUtf8()));
    QVERIFY(TestFiles::writeFile(path(u"raw_transcript.txt"_s), raw.toUtf8()));
    LogCapture log;
    save(QString());
    QTEST(file(u"transcript.txt"_s), "saved");
    // The writer's own file is kept as it was.
    QCOMPARE(file(u"raw_transcript.txt"_s), raw);
    // The recovery attempt is logged exactly once as an error.
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                       u"❌ CRITICAL: Empty transcript! Attempting recovery from backup files..."_s),
             1);
    QCOMPARE(m_notices->size(), 1);
    QCOMPARE(m_notices->first().title, u"Meeting Saved"_s);
}

void MeetingSaverTests::noTranscriptIsAFailedSave()
{
    LogCapture log;
    // With no backup or raw file present, recovery finds nothing and the save is reported as
    // failed.
    save(QString());
    const QString failure = u"ERROR: Transcript was lost. This is a critical failure.\n\nMeeting: Dec 12, 16:30\nTime: "_s;
    // Only the prefix is compared because the failure text goes on with a time value.
    QVERIFY(file(u"transcript.txt"_s).startsWith(failure));
    // The failure text is written to summary.txt as well.
    QCOMPARE(file(u"summary.txt"_s), file(u"transcript.txt"_s));
    QCOMPARE(m_notices->size(), 1);
    QCOMPARE(m_notices->first().title, u"⚠️ Transcript Save Failed"_s);
    QCOMPARE(m_notices->first().body,
             u"Meeting 'Dec 12, 16:30' transcript may not have been saved properly. Please check the meeting folder."_s);
    QCOMPARE(log.count(Logger::Level::Critical, Logger::Category::Audio,
                       u"🚨🚨🚨 CRITICAL: NO VALID TRANSCRIPT SAVED FOR MEETING: Dec 12, 16:30"_s),
             1);
}

void MeetingSaverTests::finalMetadataAndPendingUploads()
{
    // The writer's file holds more than the segment that reached the saving.
    QVERIFY(TestFiles::writeFile(path(u"raw_transcript.txt"_s), "First.\n\nSecond.\n\n", 0600));
    // Recording-time keys are written first so the test can check that the final metadata drops
    // them.
    QVERIFY(TestFiles::writeFile(path(u"metadata.json"_s), "{\"status\":\"recording\",\"meeting_url\":\"https://x\"}", 0600));
    save(u"First.\n\nSecond.\n\n"_s);

    const QJsonObject metadata = QJsonDocument::fromJson(TestFiles::readFile(path(u"metadata.json"_s))).object();
    QCOMPARE(metadata.value("id"_L1).toString(), u"MEETING-1"_s);
    // The title is the folder's own name, not the record's display text.
    QCOMPARE(metadata.value("title"_L1).toString(), QFileInfo(m_folder).fileName());
    QCOMPARE(metadata.value("startTime"_L1).toString(), u"2026-12-12T16:30:00Z"_s);
    // No end time is passed, so it comes from the pinned clock: 16:30:00 + 125 s = 16:32:05.
    QCOMPARE(metadata.value("endTime"_L1).toString(), u"2026-12-12T16:32:05Z"_s);
    QCOMPARE(metadata.value("duration"_L1).toDouble(), 125.0);
    QCOMPARE(metadata.value("app"_L1).toString(), u"Zoom"_s);
    QVERIFY(!metadata.contains("status"_L1));
    QVERIFY(!metadata.contains("meeting_url"_L1));

    const QJsonObject pending = QJsonDocument::fromJson(TestFiles::readFile(path(u".pending.json"_s))).object();
    // Without a meeting context only two uploads are pending; completionReport shows a third entry
    // added when a context exists.
    QCOMPARE(pending.value("pending"_L1).toArray(), (QJsonArray{u"diarization"_s, u"recording_upload"_s}));

    // Everything the saving wrote is the user's alone.
    for (const QString &name : {u"metadata.json"_s, u"transcript.txt"_s, u"summary.txt"_s, u".pending.json"_s}) {
        // lstat examines the entry itself rather than any link target, and only the permission
        // bits are compared.
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(path(name)).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0600);
    }
}

void MeetingSaverTests::completionReport_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("withSummary");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QJsonArray>("actionItems");
    QTest::addColumn<QJsonArray>("keyDecisions");
    // Durations become whole minutes rounded down in these rows: 59 s gives 0 and 125 s gives 2.
    QTest::newRow("no summary, 59 s") << 59 << false << u"Meeting recording completed. Duration: 0 minutes."_s
                                      << QJsonArray() << QJsonArray();
    QTest::newRow("no summary, 125 s") << 125 << false << u"Meeting recording completed. Duration: 2 minutes."_s
                                       << QJsonArray() << QJsonArray();
    // A summary with headed bullet lists has its items pulled out into the report's arrays.
    QTest::newRow("a summary with items")
        << 300 << true << u"Action items\n- Send notes\nKey decisions\n- Ship"_s << QJsonArray{u"Send notes"_s}
        << QJsonArray{u"Ship"_s};
}

void MeetingSaverTests::completionReport()
{
    QFETCH(int, seconds);
    QFETCH(bool, withSummary);
    QFETCH(QString, summary);
    MeetingContext context;
    context.taskId = u"task-1"_s;
    context.recordingSubtaskId = u"sub-1"_s;
    context.participants = {u"Anna"_s};
    // Stored so meeting() hands this context to the saver.
    m_context = context;
    // Throws when the row has no summary, so the report uses the duration sentence instead.
    m_services.generateFinalSummary = [withSummary, summary](QString) -> QCoro::Task<FinalSummary> {
        if (!withSummary)
            throw std::runtime_error("none");
        co_return FinalSummary{summary, false};
    };
    // The end time is passed explicitly, so the report duration equals the row's seconds rather
    // than the clock's 125.
    save(u"words"_s, MeetingSaver::Options{false, start.addSecs(seconds), true});

    const QJsonObject pending = QJsonDocument::fromJson(TestFiles::readFile(path(u".pending.json"_s))).object();
    QCOMPARE(pending.value("pending"_L1).toArray(),
             (QJsonArray{u"diarization"_s, u"recording_upload"_s, u"completion_report"_s}));
    const QJsonObject report = pending.value("completion_report"_L1).toObject();
    QCOMPARE(report.value("task_id"_L1).toString(), u"task-1"_s);
    QCOMPARE(report.value("recording_subtask_id"_L1).toString(), u"sub-1"_s);
    // The report points at the meeting folder, not at transcript.txt.
    QCOMPARE(report.value("transcript_path"_L1).toString(), m_folder);
    QCOMPARE(report.value("duration"_L1).toDouble(), double(seconds));
    QTEST(report.value("summary"_L1).toString(), "summary");
    QTEST(report.value("action_items"_L1).toArray(), "actionItems");
    QTEST(report.value("key_decisions"_L1).toArray(), "keyDecisions");
    const QJsonObject metadata = QJsonDocument::fromJson(TestFiles::readFile(path(u"metadata.json"_s))).object();
    QCOMPARE(metadata.value("task_id"_L1).toString(), u"task-1"_s);
    // The context's task id and participants are also merged into metadata.json.
    QCOMPARE(metadata.value("participants"_L1).toArray(), QJsonArray{u"Anna"_s});
}

void MeetingSaverTests::aFailedWriteDoesNotEndTheSaving()
{
    // Nothing can be renamed over a folder.
    QVERIFY(QDir(m_folder).mkdir(u"summary.txt"_s));
    LogCapture log;
    save(u"We ship on Friday."_s);
    // The failure is logged once, yet the other files are still written and one notice is still
    // posted.
    QCOMPARE(log.linesContaining(u"Failed to write summary.txt"_s).size(), 1);
    QCOMPARE(file(u"transcript.txt"_s), u"We ship on Friday."_s);
    QVERIFY(QFileInfo::exists(path(u"metadata.json"_s)));
    QVERIFY(QFileInfo::exists(path(u".pending.json"_s)));
    QCOMPARE(m_notices->size(), 1);
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(MeetingSaverTests)
#include "MeetingSaverTests.moc"
