/*
 * Runs a saved meeting folder's two upload steps, diarization and the recording upload, against
 * the test's backend. Each test checks the step's outcome, the one request it sends and what it
 * leaves in the folder. Every test starts from init: a signed-in session, an emptied request log,
 * and a fresh folder holding one audio chunk, a transcript and metadata with a start and an end. A
 * data row pairs the backend's status and body with the expected outcome, and the test then reads
 * the request back part by part.
 */
#include "Recording/MeetingFolder.h"
#include "Recording/MeetingUploadSteps.h"

#include "BackendTestServer.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "WaitForTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Registered so MeetingUploadOutcome can be a QTest data column and be compared by QTEST.
Q_DECLARE_METATYPE(MeetingUploadOutcome)

namespace {

// Holds a NUL and CR LF to show the audio goes out byte for byte; the _ba literal keeps its full
// length where a plain C string would end at the first zero byte.
const QByteArray audio("\x00\x01 the meeting's audio\r\n"_ba);
const QByteArray savedTranscript = "The summary the saving wrote.";
const QString diarizationRoute = u"/meeting/upload-for-diarization"_s;
const QString uploadRoute = u"/storage/recordings/upload"_s;

// Builds one utterance as JSON text; start is pasted in raw, so "1.5" arrives as a fraction, and
// end is a fixed large number.
QByteArray utterance(const char *speaker, const char *text, const char *start)
{
    return "{\"speaker\":\""_ba + speaker + "\",\"text\":\"" + text + "\",\"start\":" + start + ",\"end\":99999999}";
}

// Wraps utterances in a successful diarization reply; extra is pasted after the array and must
// begin with its own comma.
QByteArray diarized(const QByteArray &utterances, const QByteArray &extra = {})
{
    return "{\"success\":true,\"transcript_id\":\"tr-1\",\"full_text\":\"x\",\"utterances\":[" + utterances + "]" + extra
           + "}";
}

} // namespace

// A saved meeting's two uploads against the test's backend: what goes out,
// what comes back into the folder, and how each reply is judged.
class MeetingUploadStepsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init();

    void diarization_data();
    void diarization();
    void recordingUpload_data();
    void recordingUpload();
    void metadataWithoutAnEndSendsNothing();
    void noTokenSendsNothing();

private:
    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }

    BackendTestServer m_server;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_folder;
};

void MeetingUploadStepsTests::init()
{
    m_server.signIn();
    m_server.backend().clearRequests();
    m_root = std::make_unique<QTemporaryDir>();
    // Dereferences create's result, so the test relies on the folder being made.
    m_folder = *MeetingFolder::create(m_root->path(), QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    QVERIFY(TestFiles::writeFile(path(u"chunk_0.m4a"_s), audio, 0600));
    QVERIFY(TestFiles::writeFile(path(u"transcript.txt"_s), savedTranscript, 0600));
    // Both times present: the recording upload copies these into its start_time and end_time
    // parts.
    QVERIFY(TestFiles::writeFile(path(u"metadata.json"_s),
                                 R"({"startTime":"2026-12-12T16:30:05Z","endTime":"2026-12-12T16:32:10Z"})", 0600));
}

void MeetingUploadStepsTests::diarization_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<MeetingUploadOutcome>("outcome");
    QTest::addColumn<QString>("written"); // empty: nothing written

    const QString head = u"# Diarized Transcript\n\nTranscript ID: tr-1\n"_s;
    // 75400 ms is 75.4 s, shown as [01:15] once whole seconds are split into minutes and seconds;
    // 80000 ms gives [01:20].
    QTest::newRow("a turn at 75.4 s")
        << 200 << diarized(utterance("A", "Hello there", "75400") + "," + utterance("B", "Hi", "80000"))
        << MeetingUploadOutcome::sent
        << head + u"\n---\n\n[01:15] **A**: Hello there\n\n[01:20] **B**: Hi\n\n"_s;
    // 3723000 ms is 3723 s, 62 minutes 3 seconds: minutes keep counting past an hour instead of
    // adding an hours field.
    QTest::newRow("past an hour") << 200 << diarized(utterance("A", "Late", "3723000")) << MeetingUploadOutcome::sent
                                  << head + u"\n---\n\n[62:03] **A**: Late\n\n"_s;
    QTest::newRow("a duration, no turns") << 200 << diarized({}, ",\"audio_duration\":30") << MeetingUploadOutcome::sent
                                          << head + u"Duration: 0:30\n\n---\n\n"_s;
    // 3725.9 s shows as 62:05, not 62:06: the fraction is dropped before 3725 splits into 62
    // minutes and 5 seconds.
    QTest::newRow("a long duration") << 200 << diarized({}, ",\"audio_duration\":3725.9") << MeetingUploadOutcome::sent
                                     << head + u"Duration: 62:05\n\n---\n\n"_s;
    // One fractional start fails the whole reply, and nothing is written.
    QTest::newRow("a start with a fraction") << 200 << diarized(utterance("A", "x", "1.5"))
                                             << MeetingUploadOutcome::failed << QString();
    QTest::newRow("no JSON") << 200 << "<html>"_ba << MeetingUploadOutcome::failed << QString();
    // Server errors and 429 are worth a retry; 422 below is final.
    QTest::newRow("500") << 500 << "{\"detail\":\"busy\"}"_ba << MeetingUploadOutcome::retry << QString();
    QTest::newRow("429") << 429 << "{}"_ba << MeetingUploadOutcome::retry << QString();
    QTest::newRow("422") << 422 << "{}"_ba << MeetingUploadOutcome::failed << QString();
    // The backend has it already: done, though no transcript came with it.
    QTest::newRow("201 without turns") << 201 << "{}"_ba << MeetingUploadOutcome::sent << QString();
    // The session was refused: waits for the account to sign in again.
    QTest::newRow("401") << 401 << "{}"_ba << MeetingUploadOutcome::waitingForSignIn << QString();
}

void MeetingUploadStepsTests::diarization()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, written);
    // The fake backend answers this row's status and body on the diarization route.
    m_server.backend().on("POST", diarizationRoute, FakeBackend::Reply::json(status, reply));

    QTEST(waitForTask(MeetingUploadSteps::uploadAudioForDiarization(m_folder, u"user-1"_s)), "outcome");

    const QList<FakeBackend::Request> sent = m_server.backend().requestsTo(diarizationRoute);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_server.token().toUtf8());
    // Diarization sends the audio alone, as the single part audio_file.
    QCOMPARE(sent.first().parts().size(), 1);
    QCOMPARE(sent.first().part(u"audio_file"_s).bytes, audio);
    // When a row expects nothing written, the saved transcript stays untouched and no diarized
    // file appears.
    if (written.isEmpty()) {
        QVERIFY(!QFileInfo::exists(path(u"transcript_diarized.txt"_s)));
        QCOMPARE(TestFiles::readFile(path(u"transcript.txt"_s)), savedTranscript);
    } else {
        QCOMPARE(QString::fromUtf8(TestFiles::readFile(path(u"transcript_diarized.txt"_s))), written);
        // A written diarized transcript also replaces transcript.txt.
        QCOMPARE(QString::fromUtf8(TestFiles::readFile(path(u"transcript.txt"_s))), written);
        // 0x0077 masks the group and other permission bits, so group and others get no access to
        // the new file.
        QCOMPARE(QFileInfo(path(u"transcript_diarized.txt"_s)).permissions() & 0x0077, QFileDevice::Permissions());
    }
}

void MeetingUploadStepsTests::recordingUpload_data()
{
    QTest::addColumn<bool>("withTranscript");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<MeetingUploadOutcome>("outcome");
    // A text that must appear within some captured log line.
    QTest::addColumn<QString>("logged");

    // Ids missing from the reply appear as none in the log.
    QTest::newRow("taken, with the transcript")
        << true << 200 << "{\"success\":true,\"recording_id\":\"rec-1\"}"_ba << MeetingUploadOutcome::sent
        << u"✅ Recording uploaded to Supabase: recording_id=rec-1, audio_doc=none, transcript_doc=none"_s;
    QTest::newRow("taken, audio alone") << false << 200 << "{\"success\":true}"_ba << MeetingUploadOutcome::sent
                                        << u"transcript=false"_s;
    QTest::newRow("200 saying it failed") << true << 200 << "{\"success\":false}"_ba << MeetingUploadOutcome::failed
                                          << u"Upload succeeded but response indicates failure"_s;
    // A reply without a success field counts as undecodable and fails like a refusal.
    QTest::newRow("200 undecodable") << true << 200 << "{\"recording_id\":\"rec-1\"}"_ba
                                     << MeetingUploadOutcome::failed << u"Failed to upload recording to Supabase: "_s;
    // The store has it already: done, never sent twice.
    QTest::newRow("201") << true << 201 << "{\"success\":true}"_ba << MeetingUploadOutcome::sent
                         << u"Recording already stored"_s;
    // 401 waits for sign-in, while 500 and 408 are retried; each logs the status with the body as
    // received.
    QTest::newRow("401") << true << 401 << "expired"_ba << MeetingUploadOutcome::waitingForSignIn
                         << u"Supabase upload failed with status 401: expired"_s;
    QTest::newRow("500") << true << 500 << "oops"_ba << MeetingUploadOutcome::retry
                         << u"Supabase upload failed with status 500: oops"_s;
    QTest::newRow("408") << true << 408 << "slow"_ba << MeetingUploadOutcome::retry
                         << u"Supabase upload failed with status 408: slow"_s;
}

void MeetingUploadStepsTests::recordingUpload()
{
    QFETCH(bool, withTranscript);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, logged);
    const QByteArray transcript = "# Diarized Transcript\n\nTranscript ID: tr-1\n\n---\n\n";
    // Only written to the folder when the row asks for a transcript.
    if (withTranscript)
        QVERIFY(TestFiles::writeFile(path(u"transcript_diarized.txt"_s), transcript, 0600));
    m_server.backend().on("POST", uploadRoute, FakeBackend::Reply::json(status, reply));

    LogCapture log;
    QTEST(waitForTask(MeetingUploadSteps::uploadRecording(m_folder, u"user-1"_s)), "outcome");
    // On failure, prints every captured line to show what was logged instead.
    QVERIFY2(!log.linesContaining(logged).isEmpty(), qPrintable(log.lines().join(u'\n')));

    const QList<FakeBackend::Request> sent = m_server.backend().requestsTo(uploadRoute);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_server.token().toUtf8());
    QStringList names;
    for (const FakeBackend::Part &part : sent.first().parts())
        names.append(part.name);
    // Parts must come in this order; a transcript goes second, right after the audio.
    QStringList expected{u"audio_file"_s, u"start_time"_s, u"end_time"_s, u"recording_type"_s, u"recording_mode"_s};
    if (withTranscript)
        expected.insert(1, u"transcript_file"_s);
    QCOMPARE(names, expected);
    const FakeBackend::Part file = sent.first().part(u"audio_file"_s);
    // The file part keeps the chunk's file name and is sent as audio/x-m4a.
    QCOMPARE(file.fileName, u"chunk_0.m4a"_s);
    QCOMPARE(file.contentType, "audio/x-m4a"_ba);
    QCOMPARE(file.bytes, audio);
    if (withTranscript) {
        QCOMPARE(sent.first().part(u"transcript_file"_s).fileName, u"transcript_diarized.txt"_s);
        QCOMPARE(sent.first().part(u"transcript_file"_s).bytes, transcript);
    }
    // Times go out exactly as metadata.json has them.
    QCOMPARE(sent.first().part(u"start_time"_s).bytes, "2026-12-12T16:30:05Z"_ba);
    QCOMPARE(sent.first().part(u"end_time"_s).bytes, "2026-12-12T16:32:10Z"_ba);
    QCOMPARE(sent.first().part(u"recording_type"_s).bytes, "audio"_ba);
    QCOMPARE(sent.first().part(u"recording_mode"_s).bytes, "meeting"_ba);
}

// Overwrites init's metadata with one lacking endTime: the upload fails, logs one audio error and
// sends no request.
void MeetingUploadStepsTests::metadataWithoutAnEndSendsNothing()
{
    QVERIFY(TestFiles::writeFile(path(u"metadata.json"_s), R"({"startTime":"2026-12-12T16:30:05Z","status":"recording"})",
                                 0600));
    LogCapture log;
    QCOMPARE(waitForTask(MeetingUploadSteps::uploadRecording(m_folder, u"user-1"_s)), MeetingUploadOutcome::failed);
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, u"Failed to read metadata for recording upload"_s), 1);
    QVERIFY(m_server.backend().requestsTo(uploadRoute).isEmpty());
}

// Signed out, both steps end waiting for sign-in without a request; the request log is cleared
// after signing out so the empty checks see only these two steps.
void MeetingUploadStepsTests::noTokenSendsNothing()
{
    m_server.signOut();
    m_server.backend().clearRequests();
    QCOMPARE(waitForTask(MeetingUploadSteps::uploadAudioForDiarization(m_folder, u"user-1"_s)),
             MeetingUploadOutcome::waitingForSignIn);
    QCOMPARE(waitForTask(MeetingUploadSteps::uploadRecording(m_folder, u"user-1"_s)), MeetingUploadOutcome::waitingForSignIn);
    QVERIFY(m_server.backend().requestsTo(diarizationRoute).isEmpty());
    QVERIFY(m_server.backend().requestsTo(uploadRoute).isEmpty());
}

QTEST_MAIN(MeetingUploadStepsTests)
#include "MeetingUploadStepsTests.moc"
