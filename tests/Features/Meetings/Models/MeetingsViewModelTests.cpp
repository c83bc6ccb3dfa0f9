/*
 * Tests the meetings model against a temporary folder tree and a local fake backend: each test
 * builds meeting folders and their files, calls loadMeetings to list them, then checks the parsed
 * items, summary loading and generation, or deletion. initTestCase fixes an English locale and
 * starts the server once. init gives every test a fresh empty root, a new model rooted there and
 * an emptied request log, so listings and request counts never carry over between tests. Summaries
 * come from summary.txt when it exists, otherwise from a POST to /meeting/generate-summary with
 * the raw transcript. Only a returned summary is written to summary.txt; placeholders and failures
 * are not.
 */
#include "Features/Meetings/Models/MeetingsViewModel.h"
#include "Transcription/FastLLMHelper.h"

#include "BackendTestServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The meetings list: folders, titles, summaries and deletion.
class MeetingsViewModelTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void folderWithoutMetadata();
    void meetingsFolderIsTheUsersAlone();
    void audioFileGivesDurationAndPath();
    void metadataRules_data();
    void metadataRules();
    void onlyFoldersBecomeMeetings();
    void emptySummaryFileIsAShownSummary();
    void emptyRawTranscriptMeansNoTranscript();
    void generatedSummaryIsSaved();
    void placeholderIsShownButNeverSaved();
    void failedGenerationShowsTheTranscript();
    void deletingRemovesOnlyMeetingFolders();

private:
    QString makeMeeting(const QString &name);
    MeetingItem itemNamed(const QString &name) const;

    BackendTestServer m_server;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<MeetingsViewModel> m_model;
};

void MeetingsViewModelTests::initTestCase()
{
    // Titles such as "Dec 12, 16:05" are built with the default locale, so pinning US English
    // keeps the expected month names the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(m_server.start());
}

void MeetingsViewModelTests::init()
{
    // Replacing the temporary directory gives each test an empty root, and the model takes that
    // path as the folder it lists meetings from.
    m_root = std::make_unique<QTemporaryDir>();
    m_model = std::make_unique<MeetingsViewModel>(m_root->path());
    // Requests from the previous test are dropped so requestsTo counts only this test's calls.
    m_server.backend().clearRequests();
}

// Creates a folder directly under the root, parents included, and returns its full path, the same
// form itemNamed matches against a meeting's id.
QString MeetingsViewModelTests::makeMeeting(const QString &name)
{
    const QString path = QDir(m_root->path()).filePath(name);
    QDir().mkpath(path);
    return path;
}

// Finds the listed meeting whose id is the full path of the given name under the root; a
// default-constructed item comes back when none matches.
MeetingItem MeetingsViewModelTests::itemNamed(const QString &name) const
{
    const QString path = QDir(m_root->path()).filePath(name);
    for (const MeetingItem &item : m_model->meetings())
        if (item.id == path)
            return item;
    return {};
}

// What was said in meetings: the folder is made, or tightened, to its owner alone.
void MeetingsViewModelTests::meetingsFolderIsTheUsersAlone()
{
    // 0x0077 covers every group and other bit in QFileDevice::Permissions, so the comparison
    // requires that only the owner has any access to the nested folder that loading creates.
    const QString fresh = QDir(m_root->path()).filePath(u"Kestrin/Meetings"_s);
    MeetingsViewModel(fresh).loadMeetings();
    QCOMPARE(QFileInfo(fresh).permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY(QFileInfo(fresh).isDir());

    // 0x7777 turns on every bit, group and other included, so the second load must strip those
    // bits again from a folder that already exists.
    QVERIFY(QFile::setPermissions(fresh, QFileDevice::Permissions(0x7777)));
    MeetingsViewModel(fresh).loadMeetings();
    QCOMPARE(QFileInfo(fresh).permissions() & 0x0077, QFileDevice::Permissions());
}

void MeetingsViewModelTests::folderWithoutMetadata()
{
    // With no metadata.json everything comes from the folder name: 2026-12-12_16-05 reads as 12
    // December 2026 at 16:05, giving both date and title, while the app falls back to Meeting and
    // the duration to 0.
    makeMeeting(u"2026-12-12_16-05"_s);
    m_model->loadMeetings();
    QCOMPARE(m_model->meetings().size(), 1);
    const MeetingItem item = m_model->meetings().first();
    QCOMPARE(item.title, u"Dec 12, 16:05"_s);
    QCOMPARE(item.app, u"Meeting"_s);
    QCOMPARE(item.date, QDateTime(QDate(2026, 12, 12), QTime(16, 5)));
    QCOMPARE(item.duration, 0.0);
    // An empty optional, not an empty string, marks a meeting without audio.
    QVERIFY(!item.audioPath);
}

void MeetingsViewModelTests::audioFileGivesDurationAndPath()
{
    const QString folder = makeMeeting(u"2026-12-12_16-05"_s);
    // A single chunk_0.m4a whose bytes are plain text is expected to give a 30 second duration
    // along with its path.
    QVERIFY(TestFiles::writeFile(folder + u"/chunk_0.m4a"_s, "audio"));
    QVERIFY(TestFiles::writeFile(folder + u"/raw_transcript.txt"_s, "hello"));
    m_model->loadMeetings();
    const MeetingItem item = m_model->meetings().first();
    QCOMPARE(item.duration, 30.0);
    QCOMPARE(item.audioPath, std::optional<QString>(folder + u"/chunk_0.m4a"_s));
    QCOMPARE(item.transcriptPath, std::optional<QString>(folder + u"/raw_transcript.txt"_s));
}

// Each row writes one metadata.json into the same 2026-12-12_16-05 folder, so any field the JSON
// lacks or gets wrong shows the folder fallback: title Dec 12, 16:05, app Meeting, duration 0 and
// the folder's date.
void MeetingsViewModelTests::metadataRules_data()
{
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("app");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QDateTime>("date");

    const QDateTime folderDate(QDate(2026, 12, 12), QTime(16, 5));
    // A title containing zoom in any letter case sets the app to Zoom, and a numeric duration of
    // 90 is taken as is.
    QTest::newRow("zoom in any case") << QByteArray(R"({"title": "Weekly ZOOM call", "duration": 90})")
                                      << u"Weekly ZOOM call"_s << u"Zoom"_s << 90.0 << folderDate;
    // Team sync must not be read as Teams, so the app stays Meeting.
    QTest::newRow("team is not teams") << QByteArray(R"({"title": "Team sync"})") << u"Team sync"_s << u"Meeting"_s
                                       << 0.0 << folderDate;
    // A title that is itself a folder-style timestamp is shown formatted like a folder name, while
    // the explicit app is kept.
    QTest::newRow("title in folder form") << QByteArray(R"({"title": "2026-12-12_16-05", "app": "Teams"})")
                                          << u"Dec 12, 16:05"_s << u"Teams"_s << 0.0 << folderDate;
    // A duration given as the string "90" is not accepted; only a JSON number counts.
    QTest::newRow("duration as text") << QByteArray(R"({"duration": "90"})") << u"Dec 12, 16:05"_s << u"Meeting"_s
                                      << 0.0 << folderDate;
    QTest::newRow("start time not a date") << QByteArray(R"({"startTime": "yesterday"})") << u"Dec 12, 16:05"_s
                                           << u"Meeting"_s << 0.0 << folderDate;
    // A valid ISO start time replaces the date, in UTC, but the title still comes from the folder
    // name.
    QTest::newRow("start time") << QByteArray(R"({"startTime": "2026-12-01T08:30:00Z"})") << u"Dec 12, 16:05"_s
                                << u"Meeting"_s << 0.0 << QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC);
    // Unparseable JSON falls back to the folder name for every field.
    QTest::newRow("broken JSON") << QByteArray("{nope") << u"Dec 12, 16:05"_s << u"Meeting"_s << 0.0 << folderDate;
}

void MeetingsViewModelTests::metadataRules()
{
    QFETCH(QByteArray, metadata);
    const QString folder = makeMeeting(u"2026-12-12_16-05"_s);
    QVERIFY(TestFiles::writeFile(folder + u"/metadata.json"_s, metadata));
    m_model->loadMeetings();
    const MeetingItem item = m_model->meetings().first();
    QTEST(item.title, "title");
    QTEST(item.app, "app");
    QTEST(item.duration, "duration");
    QTEST(item.date, "date");
}

void MeetingsViewModelTests::onlyFoldersBecomeMeetings()
{
    // Two dated folders, one undated folder, a dot-folder and a loose file: only the three visible
    // folders are expected, newest first, with the undated one keeping its name as its title.
    makeMeeting(u"2026-12-10_09-00"_s);
    makeMeeting(u"2026-12-11_09-00"_s);
    makeMeeting(u"Not a date"_s);
    makeMeeting(u".hidden"_s);
    QVERIFY(TestFiles::writeFile(m_root->path() + u"/notes.txt"_s, "x"));
    m_model->loadMeetings();
    QStringList titles;
    for (const MeetingItem &item : m_model->meetings())
        titles.append(item.title);
    // A name that is no date dates from now, so it comes first.
    QCOMPARE(titles, (QStringList{u"Not a date"_s, u"Dec 11, 09:00"_s, u"Dec 10, 09:00"_s}));
}

void MeetingsViewModelTests::emptySummaryFileIsAShownSummary()
{
    const QString folder = makeMeeting(u"2026-12-12_16-05"_s);
    // An existing but empty summary.txt counts as a summary: it shows as an empty string, no
    // generation starts and the backend gets no request.
    QVERIFY(TestFiles::writeFile(folder + u"/summary.txt"_s, ""));
    m_model->loadMeetings();
    m_model->loadSummary(m_model->meetings().first());
    QCOMPARE(m_model->meetings().first().summaryContent, std::optional<QString>(QString()));
    QVERIFY(!m_model->meetings().first().isGeneratingSummary);
    QCOMPARE(m_server.backend().requestsTo(u"/meeting/generate-summary"_s).size(), 0);
}

void MeetingsViewModelTests::emptyRawTranscriptMeansNoTranscript()
{
    const QString folder = makeMeeting(u"2026-12-12_16-05"_s);
    // An empty raw transcript yields the no-transcript text even though transcript.txt has words,
    // so transcript.txt does not stand in for it here.
    QVERIFY(TestFiles::writeFile(folder + u"/raw_transcript.txt"_s, ""));
    QVERIFY(TestFiles::writeFile(folder + u"/transcript.txt"_s, "words"));
    m_model->loadMeetings();
    m_model->loadSummary(m_model->meetings().first());
    QCOMPARE(m_model->meetings().first().summaryContent, std::optional<QString>(MeetingsViewModel::noTranscriptText));
}

void MeetingsViewModelTests::generatedSummaryIsSaved()
{
    // The fake backend answers every summary request with a successful JSON summary.
    m_server.backend().on("POST", u"/meeting/generate-summary"_s,
                          FakeBackend::Reply::json(200, R"({"success": true, "summary": "We agreed."})"));
    const QString folder = makeMeeting(u"2026-12-12_16-05"_s);
    QVERIFY(TestFiles::writeFile(folder + u"/raw_transcript.txt"_s, "we agreed\n\n"));
    m_model->loadMeetings();
    QSignalSpy finished(m_model.get(), &MeetingsViewModel::summaryFinished);
    m_model->loadSummary(m_model->meetings().first());
    // The flag is set as soon as loadSummary starts the request, before any reply; the spy then
    // waits up to ten seconds for summaryFinished.
    QVERIFY(m_model->meetings().first().isGeneratingSummary);
    QVERIFY(finished.wait(10'000));
    QCOMPARE(m_model->meetings().first().summaryContent, std::optional<QString>(u"We agreed."_s));
    QVERIFY(!m_model->meetings().first().isGeneratingSummary);
    QFile saved(folder + u"/summary.txt"_s);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("We agreed."));
    // The transcript is sent exactly as read from the file, trailing blank lines included.
    QCOMPARE(m_server.backend().requestsTo(u"/meeting/generate-summary"_s).first().jsonBody().value("transcript"_L1).toString(),
             u"we agreed\n\n"_s);
}

void MeetingsViewModelTests::placeholderIsShownButNeverSaved()
{
    // A success reply carrying only a processing status and no summary makes the model show the
    // placeholder text.
    m_server.backend().on("POST", u"/meeting/generate-summary"_s,
                          FakeBackend::Reply::json(200, R"({"success": true, "status": "processing"})"));
    const QString folder = makeMeeting(u"2026-12-12_16-05"_s);
    QVERIFY(TestFiles::writeFile(folder + u"/raw_transcript.txt"_s, "we agreed"));
    m_model->loadMeetings();
    QSignalSpy finished(m_model.get(), &MeetingsViewModel::summaryFinished);
    m_model->loadSummary(m_model->meetings().first());
    QVERIFY(finished.wait(10'000));
    QCOMPARE(m_model->meetings().first().summaryContent, std::optional<QString>(FastLLMHelper::summaryPlaceholder));
    // The placeholder must not be written to summary.txt.
    QVERIFY(!QFile::exists(folder + u"/summary.txt"_s));

    // So the next load asks again.
    m_model->loadMeetings();
    // Reloading reads the folder afresh, and since nothing was saved the second loadSummary posts
    // again, two requests in all; the same spy serves the second wait.
    m_model->loadSummary(m_model->meetings().first());
    QVERIFY(finished.wait(10'000));
    QCOMPARE(m_server.backend().requestsTo(u"/meeting/generate-summary"_s).size(), 2);
}

void MeetingsViewModelTests::failedGenerationShowsTheTranscript()
{
    // A 500 reply is a failed generation; generateSummary is called directly, the shown text falls
    // back to the contents of transcript.txt and nothing is saved.
    m_server.backend().on("POST", u"/meeting/generate-summary"_s, FakeBackend::Reply::json(500, "{}"));
    const QString folder = makeMeeting(u"2026-12-12_16-05"_s);
    QVERIFY(TestFiles::writeFile(folder + u"/transcript.txt"_s, "the words"));
    m_model->loadMeetings();
    QSignalSpy finished(m_model.get(), &MeetingsViewModel::summaryFinished);
    m_model->generateSummary(m_model->meetings().first());
    QVERIFY(finished.wait(10'000));
    QCOMPARE(m_model->meetings().first().summaryContent, std::optional<QString>(u"the words"_s));
    QVERIFY(!QFile::exists(folder + u"/summary.txt"_s));
}

void MeetingsViewModelTests::deletingRemovesOnlyMeetingFolders()
{
    const QString real = makeMeeting(u"2026-12-12_16-05"_s);
    QVERIFY(TestFiles::writeFile(real + u"/raw_transcript.txt"_s, "x"));
    QTemporaryDir elsewhere;
    QVERIFY(TestFiles::writeFile(elsewhere.filePath(u"precious.txt"_s), "keep me"));
    // The link has a meeting-style name but points into a separate temporary folder holding a file
    // that must survive.
    const QString link = QDir(m_root->path()).filePath(u"2026-12-13_10-00"_s);
    QVERIFY(QFile::link(elsewhere.path(), link));
    m_model->loadMeetings();
    QCOMPARE(m_model->meetings().size(), 1); // a link is no meeting folder

    MeetingItem linked = m_model->meetings().first();
    // Items are copied from the real one with ids and folder paths set to the link and to the
    // outside folder, so deleteMeetings is handed paths the listing never produced.
    linked.id = linked.folderPath = link;
    MeetingItem outside = linked;
    outside.id = outside.folderPath = elsewhere.path();
    m_model->deleteMeetings({linked, outside, m_model->meetings().first()});

    QVERIFY(!QFileInfo::exists(real));
    QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo::exists(link)); // unlinked...
    QVERIFY(QFile::exists(elsewhere.filePath(u"precious.txt"_s)));      // ...never followed
    QVERIFY(QDir(elsewhere.path()).exists());
    QVERIFY(m_model->meetings().isEmpty());

    // A folder already gone stays listed until the next load.
    makeMeeting(u"2026-12-14_10-00"_s);
    m_model->loadMeetings();
    const MeetingItem gone = m_model->meetings().first();
    // The folder is removed behind the model's back before deleteMeetings is asked to delete it,
    // and the item is expected to remain in the list.
    QDir(gone.folderPath).removeRecursively();
    m_model->deleteMeetings({gone});
    QCOMPARE(m_model->meetings().size(), 1);
}

QTEST_GUILESS_MAIN(MeetingsViewModelTests)
#include "MeetingsViewModelTests.moc"
