/*
 * Checks the multipart bodies built for meeting uploads and the diarization upload route. Each
 * form body streamed from a RegularFileReader must match, byte for byte, both a written-out golden
 * string and the same form assembled in memory by MultipartFormBody. initTestCase starts the fake
 * backend, points BACKEND_BASE_URL at it through ScopedEnv, and writes the audio chunk once. init
 * clears recorded requests and restores the account token, because the sign-in test removes it.
 * The wire tests check that each diarization request gets its own boundary, that the bearer token
 * is sent, and that nothing is sent without a token.
 */
#include "FakeBackend.h"
#include "ScopedEnv.h"
#include "SettableTokenProvider.h"
#include "WaitForTask.h"

#include "API/Backend/MeetingRoutes.h"
#include "API/Backend/MultipartFormBody.h"
#include "API/Backend/RecordingRoutes.h"
#include "Foundation/Files/RegularFileReader.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The bytes hold a NUL, a CRLF and a line starting with "--", so the form must carry them
// untouched. The _ba literal keeps the NUL.
const QByteArray audio("\x00\x01m4a\r\n--not a boundary\r\n"_ba);
// A fixed boundary lets the golden strings be written out in full.
const QString boundary = u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"_s;

QByteArray readAll(QIODevice &device)
{
    QByteArray bytes;
    char buffer[7]; // small reads cross every seam of the body
    qint64 got = 0;
    // The loop ends when read returns 0 at the end or -1 on an error. In both cases it keeps the
    // bytes gathered so far.
    while ((got = device.read(buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    return bytes;
}

} // namespace

// The meeting's forms byte for byte, streamed as they would be held in
// memory, and the diarization route on the wire.
class MeetingRoutesTests : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_backend;
    ScopedEnv m_baseUrl;
    SettableTokenProvider m_account;
    QTemporaryDir m_files;
    QString m_audioPath;

    // Opens a new reader on every call, so each form body streams from its own reader.
    RegularFileReader openAudio() const { return RegularFileReader::open(m_audioPath, 1 << 20); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        QVERIFY(m_files.isValid());
        // Route calls pick up the fake backend's address from this variable for as long as
        // m_baseUrl is alive.
        m_baseUrl.set("BACKEND_BASE_URL", m_backend.baseUrl().toUtf8());
        // The file's name, "chunk_0.m4a", is what the forms must report as the part's filename.
        m_audioPath = m_files.filePath(u"chunk_0.m4a"_s);
        QFile file(m_audioPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(audio), audio.size());
    }

    void init()
    {
        m_backend.clearRequests();
        // Restored before each test because diarizationWaitsForAToken clears it.
        m_account.token = u"token-1"_s;
    }

    void diarizationFormIsGolden()
    {
        // The diarization form has one part: "audio_file" with type audio/x-m4a, followed by the
        // closing boundary line ending in "--".
        const MultipartFormBody form(boundary);
        const std::shared_ptr<QIODevice> body = MeetingRoutes::diarizationBody(form, openAudio());
        const QByteArray b = boundary.toLatin1();
        const QByteArray golden = "--" + b + "\r\nContent-Disposition: form-data; name=\"audio_file\"; "
                                  "filename=\"chunk_0.m4a\"\r\nContent-Type: audio/x-m4a\r\n\r\n" + audio + "\r\n"
                                  "--" + b + "--\r\n";
        QCOMPARE(readAll(*body), golden);

        MultipartFormBody inMemory(boundary);
        inMemory.addFile(u"audio_file"_s, u"chunk_0.m4a"_s, u"audio/x-m4a"_s, audio);
        // The in-memory form must produce the same bytes, so the streamed and in-memory paths
        // agree.
        QCOMPARE(golden, inMemory.toByteArray());
    }

    void meetingRecordingFormIsGolden_data()
    {
        QTest::addColumn<bool>("withTranscript");
        QTest::newRow("audio alone") << false;
        QTest::newRow("with the diarized transcript") << true;
    }

    void meetingRecordingFormIsGolden()
    {
        QFETCH(bool, withTranscript);
        RecordingUpload upload;
        upload.filePath = m_audioPath;
        upload.fileName = u"chunk_0.m4a"_s;
        upload.contentType = u"audio/x-m4a"_s;
        // Times are UTC. The form writes them as ISO text with a trailing Z and no fraction; for
        // example, 16:30:05 becomes "...T16:30:05Z".
        upload.startTime = QDateTime(QDate(2026, 12, 12), QTime(16, 30, 5), Qt::UTC);
        upload.endTime = QDateTime(QDate(2026, 12, 12), QTime(16, 32, 10), Qt::UTC);
        upload.recordingType = u"audio"_s;
        upload.recordingMode = u"meeting"_s;
        const QByteArray transcript = "# Diarized Transcript\n\n[00:01] **A**: Hi\n\n";
        if (withTranscript)
            upload.transcript = RecordingUpload::Transcript{u"transcript_diarized.txt"_s, transcript};

        const MultipartFormBody form(boundary);
        const std::shared_ptr<QIODevice> body = RecordingRoutes::formBody(form, upload, openAudio());
        const QByteArray b = boundary.toLatin1();
        QByteArray golden = "--" + b + "\r\nContent-Disposition: form-data; name=\"audio_file\"; "
                            "filename=\"chunk_0.m4a\"\r\nContent-Type: audio/x-m4a\r\n\r\n" + audio + "\r\n";
        if (withTranscript)
            golden += "--" + b + "\r\nContent-Disposition: form-data; name=\"transcript_file\"; "
                      "filename=\"transcript_diarized.txt\"\r\nContent-Type: text/plain\r\n\r\n" + transcript + "\r\n";
        // The field order is fixed: audio, optional transcript (sent as text/plain), then
        // start_time, end_time, recording_type and recording_mode.
        golden += "--" + b + "\r\nContent-Disposition: form-data; name=\"start_time\"\r\n\r\n2026-12-12T16:30:05Z\r\n"
                  "--" + b + "\r\nContent-Disposition: form-data; name=\"end_time\"\r\n\r\n2026-12-12T16:32:10Z\r\n"
                  "--" + b + "\r\nContent-Disposition: form-data; name=\"recording_type\"\r\n\r\naudio\r\n"
                  "--" + b + "\r\nContent-Disposition: form-data; name=\"recording_mode\"\r\n\r\nmeeting\r\n"
                  "--" + b + "--\r\n";
        QCOMPARE(readAll(*body), golden);

        MultipartFormBody inMemory(boundary);
        inMemory.addFile(u"audio_file"_s, u"chunk_0.m4a"_s, u"audio/x-m4a"_s, audio);
        if (withTranscript)
            inMemory.addFile(u"transcript_file"_s, u"transcript_diarized.txt"_s, u"text/plain"_s, transcript);
        inMemory.addField(u"start_time"_s, u"2026-12-12T16:30:05Z"_s);
        inMemory.addField(u"end_time"_s, u"2026-12-12T16:32:10Z"_s);
        inMemory.addField(u"recording_type"_s, u"audio"_s);
        inMemory.addField(u"recording_mode"_s, u"meeting"_s);
        QCOMPARE(golden, inMemory.toByteArray());
    }

    void diarizationGoesOutWithAFreshBoundaryEachTime()
    {
        m_backend.on("POST", u"/meeting/upload-for-diarization"_s, FakeBackend::Reply::json(200, "{}"));
        // The policy reads its token from m_account, so changing m_account.token changes what is
        // sent.
        const RequestPolicy policy = MeetingRoutes::diarizationPolicy().signedIn(&m_account);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(waitForTask(MeetingRoutes::uploadForDiarization(m_audioPath, policy)).status, 200);

        const QList<FakeBackend::Request> sent = m_backend.requestsTo(u"/meeting/upload-for-diarization"_s);
        QCOMPARE(sent.size(), 2);
        // The boundary must be an upper-case UUID, and it must differ between the two requests.
        const QRegularExpression upperCaseUuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
        QVERIFY(upperCaseUuid.match(QString::fromLatin1(sent.at(0).multipartBoundary())).hasMatch());
        QVERIFY(sent.at(0).multipartBoundary() != sent.at(1).multipartBoundary());
        QCOMPARE(sent.at(0).header("Authorization"), "Bearer token-1"_ba);
        const QList<FakeBackend::Part> parts = sent.at(0).parts();
        // The request carries exactly one part, holding the audio bytes unchanged.
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().name, u"audio_file"_s);
        QCOMPARE(parts.first().fileName, u"chunk_0.m4a"_s);
        QCOMPARE(parts.first().contentType, "audio/x-m4a"_ba);
        QCOMPARE(parts.first().bytes, audio);
    }

    void diarizationWaitsForAToken()
    {
        // With no token, the route must report waitsForSignIn instead of sending anything.
        m_account.token.reset();
        const RequestPolicy policy = MeetingRoutes::diarizationPolicy().signedIn(&m_account);
        const auto reply = waitForTask(MeetingRoutes::uploadForDiarization(m_audioPath, policy));
        QCOMPARE(reply.outcome.kind(), RecordingUploadOutcome::Kind::waitsForSignIn);
        // Nothing reached the backend.
        QVERIFY(m_backend.requests().isEmpty());
    }
};

QTEST_MAIN(MeetingRoutesTests)
#include "MeetingRoutesTests.moc"
