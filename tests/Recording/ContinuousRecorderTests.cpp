/*
 * Drives the continuous recorder through a fixture that supplies all of its services: fake audio
 * files over one shared fake input, manual timers, a clock built on those timers, a fake backend
 * and a settable account. Each test records chunks, moves the clock to rotate them, and then
 * checks three things: what the backend received, which chunk files are left on disk, and the JSON
 * index beside them. Uploads finish asynchronously, so tests wait on the uploader's uploadEnded
 * signal and poll disk state with QTRY. Several tests lay out leftover chunks and index entries
 * before making a recorder, to see what it sends, keeps or deletes at start, at sign-in and at
 * sign-out. The last two tests need a private sound server and the real encoder, and skip when it
 * is not installed.
 */
#include "DecodedAudioFile.h"
#include "FakeBackend.h"
#include "FakeChunkAudioFile.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"
#include "SettableTokenProvider.h"
#include "TestFiles.h"
#include "WaitForTask.h"

#include "API/Backend/RecordingRoutes.h"
#include "Recording/ContinuousChunkIndex.h"
#include "Recording/ContinuousChunkUploader.h"
#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingAudioFileRecorder.h"
#include "Foundation/Config/Env.h"
#include "KestrinShared/Models/UuidText.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Time zero of the manual clock. now() adds the timers' elapsed milliseconds to it, so upload
// times read as offsets from 10:00:00Z.
const QDateTime startTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
// The one route every upload is posted to. The fixture answers it with a 200, and tests replace
// that reply to make uploads fail.
const QString uploadPath = u"/storage/recordings/upload"_s;
// Anchored at both ends: the whole name must be chunk_, then an upper-case hex UUID in 8-4-4-4-12
// groups, then .m4a.
const QRegularExpression chunkName(u"^chunk_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"_s);

// Raw bytes of one multipart part of a captured request, looked up by the part's name.
QByteArray field(const FakeBackend::Request &request, const QString &name)
{
    return request.part(name).bytes;
}

// Permission bits of a path, or -1 when it cannot be stat'ed. lstat does not follow links, so a
// link reports its own mode and not its target's.
int modeOf(const QString &path)
{
    struct stat status {};
    // Masking with 0777 drops the file type and the setuid, setgid and sticky bits, so a private
    // folder compares equal to 0700.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// UTC with milliseconds, the form leaveChunk writes into index entries.
QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A recorder whose chunks record as the test says, timed by the test's
// clock, in a data folder of the test's own, sending to a fake backend
// with a token the test sets (signed in as "user-a" at first).
class Fixture
{
    // First, so it goes last: a recorder saves its index as it goes.
    QTemporaryDir m_folder;

public:
    // Starts the fake backend and points BACKEND_BASE_URL at it for the fixture's lifetime. It
    // then makes every upload succeed and gives the account the fixed token that the first upload
    // test expects in its Authorization header.
    Fixture()
    {
        backend.start();
        m_baseUrl.set("BACKEND_BASE_URL", backend.baseUrl().toUtf8());
        backend.on("POST", uploadPath, FakeBackend::Reply::json(200, R"({"success":true})"));
        account.token = u"mic-token"_s;
        account.userId = u"user-a"_s;
    }

    // The token is derived from the id, as in token-user-b, so a test can tell from a request's
    // Authorization header which account sent it.
    void signInAs(const QString &userId)
    {
        account.userId = userId;
        account.token = u"token-"_s + userId;
    }

    // chunkDuration is passed through as given. nullopt leaves the length to the configuration,
    // which the chunk length test relies on.
    ContinuousRecorder::Services services(std::optional<double> chunkDuration = 1.5)
    {
        ContinuousRecorder::Services services;
        // The lambda keeps its own copy of the shared pointer. Every chunk's fake file therefore
        // works on the same input, whose started list counts the chunks begun.
        services.makeAudioFile = [input = input] { return std::make_unique<FakeChunkAudioFile>(input); };
        services.dataFolder = dataFolder();
        services.timers = timers.factory();
        // Captures this. The recorder is a member declared after timers, account and the other
        // captured members, so it is destroyed before them and the captures stay valid.
        services.clock = [this] { return now(); };
        // Real upload route with the uploader's own policy, signed in through the settable
        // account. With the token reset, the signed-out row expects no request to reach the
        // backend.
        services.upload = [this](RecordingUpload upload) {
            return RecordingRoutes::uploadRecording(std::move(upload),
                                                    ContinuousChunkUploader::uploadPolicy().signedIn(&account));
        };
        // Read at each call, so a test can flip meetingRecording between calls on the same
        // recorder.
        services.isMeetingRecording = [this] { return meetingRecording; };
        // A coroutine that completes at once with whatever microphoneAllowed holds at the time of
        // the call.
        services.requestAudioPermission = [this]() -> QCoro::Task<bool> { co_return microphoneAllowed; };
        services.chunkDuration = chunkDuration;
        // The account new chunks are filed under, and the one waiting chunks are matched against
        // before they are sent.
        services.signedInUserId = [this] { return account.signedInUserId(); };
        return services;
    }

    // Makes a new recorder together with a new spy on its uploader. waitForUploads therefore
    // counts only the uploads that ended for this recorder, starting from zero.
    ContinuousRecorder &make(std::optional<double> chunkDuration = 1.5)
    {
        recorder = std::make_unique<ContinuousRecorder>(services(chunkDuration));
        ended = std::make_unique<QSignalSpy>(&recorder->uploader(), &ContinuousChunkUploader::uploadEnded);
        return *recorder;
    }

    // For example, after one rotate() the clock reads 10:00:01.500, which is 1500 ms past
    // startTime.
    QDateTime now() const { return startTime.addMSecs(timers.now().count()); }
    QString dataFolder() const { return m_folder.path(); }
    // Chunk files and chunks.json both live under ContinuousRecording inside the data folder.
    QString chunkFolder() const { return m_folder.filePath(u"ContinuousRecording"_s); }

    // The chunk files waiting, by name.
    QStringList chunkFiles() const
    {
        // Lists only names matching chunk_*.m4a, so notes.txt and chunks.json never appear.
        // Sorting by name lets tests compare whole lists.
        return QDir(chunkFolder()).entryList({u"chunk_*.m4a"_s}, QDir::Files, QDir::Name);
    }

    // Every request the fake backend received on the upload route, in arrival order. clearRequests
    // empties it, but the spy keeps its count.
    QList<FakeBackend::Request> uploads() const { return backend.requestsTo(uploadPath); }

    // Counts ended uploads, not requests: a signed-out upload ends without making one. Counts run
    // from make(), so a later wait passes the running total. Gives up after 30 s.
    bool waitForUploads(int count) { return QTest::qWaitFor([&] { return ended->size() >= count; }, 30'000); }

    // Moves the clock past one chunk's end, which rotates it.
    void rotate() { timers.advance(std::chrono::milliseconds(1500)); }

    // Lays out a chunk an earlier run left, with its entry in the index;
    // recorded for `userId` (none: an earlier version's entry).
    void leaveChunk(const QString &name, const QDateTime &start, int attempts = 0,
                    const QString &userId = u"user-a"_s)
    {
        // Made owner-only, the same 0700 the recorder gives the folder it creates itself.
        QVERIFY(QDir().mkpath(chunkFolder()));
        QFile::setPermissions(chunkFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The content only needs to be tellable apart per chunk. Nothing decodes it as audio.
        QVERIFY(TestFiles::writeFile(chunkFolder() + u'/' + name, "left " + name.toUtf8(), 0600));
        // A missing index reads as an empty object, and each call merges its entry into what is
        // there, so several calls build up one index.
        QJsonObject index = QJsonDocument::fromJson(TestFiles::readFile(indexPath())).object();
        QJsonObject chunks = index.value("chunks"_L1).toObject();
        // Every left chunk is 30 s long. attempts is the number of failed uploads already counted
        // against it.
        QJsonObject entry{{"start"_L1, iso(start)}, {"end"_L1, iso(start.addSecs(30))}, {"attempts"_L1, attempts}};
        // With an empty userId the user_id key is left out, so the entry names no account.
        if (!userId.isEmpty())
            entry.insert("user_id"_L1, userId);
        chunks.insert(name, entry);
        index.insert("chunks"_L1, chunks);
        // Written 0600, the mode the upload test expects of the recorder's own index.
        QVERIFY(TestFiles::writeFile(indexPath(), QJsonDocument(index).toJson(), 0600));
    }

    QString indexPath() const { return chunkFolder() + u"/chunks.json"_s; }
    // Returns an empty object when the file, the chunks map or the name is missing. Tests read
    // isEmpty() as the chunk having been dropped from the index.
    QJsonObject indexEntry(const QString &name) const
    {
        return QJsonDocument::fromJson(TestFiles::readFile(indexPath()))
            .object()
            .value("chunks"_L1)
            .toObject()
            .value(name)
            .toObject();
    }

    FakeBackend backend;
    SettableTokenProvider account;
    ManualTimers timers;
    // Tests switch startable, captures and silent here to make chunk starts fail. They count the
    // chunks begun in started.
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
    // What isMeetingRecording reports to the recorder.
    bool meetingRecording = false;
    // The answer the permission request gives.
    bool microphoneAllowed = true;
    // Replaced by each make(). It is destroyed before the fixture members its services capture.
    std::unique_ptr<ContinuousRecorder> recorder;
    // Made anew with each recorder, on that recorder's uploader.
    std::unique_ptr<QSignalSpy> ended;

private:
    // Restores the previous BACKEND_BASE_URL when the fixture is destroyed.
    ScopedEnv m_baseUrl;
};

// A leftover name in the chunk pattern. n must be one digit to keep the first group at eight
// characters. chunk(3) gives chunk_00000003-0000-4000-8000-000000000000.m4a, and the names sort by
// n.
QString chunk(int n)
{
    return u"chunk_0000000%1-0000-4000-8000-000000000000.m4a"_s.arg(n);
}

} // namespace

// The continuous microphone recorder: its chunks, their uploads and what
// waits when an upload fails, on a fake microphone and the test's clock;
// and once on a sound server of the test's own with the real encoder.
class ContinuousRecorderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // No configuration file speaks for the chunk length here.
        Env::setVars({});
    }

    // Each row holds the raw setting, the length the recorder should take, and the two log lines
    // it should write. Settings that are absent, not positive, not finite or over an hour fall
    // back to 30 s. Positive values under a second are raised to 1 s.
    void chunkLengthComesFromTheConfiguration_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("initLine");
        QTest::addColumn<QString>("startLine");

        const QString init30 = u"ContinuousRecorder initialized with chunk duration: 30.0s"_s;
        const QString start30 = u"Continuous recording started (30s chunks)"_s;
        // A null QByteArray marks the row where the variable is unset rather than set to empty.
        QTest::newRow("unset") << QByteArray() << 30.0 << init30 << start30;
        QTest::newRow("zero") << QByteArray("0") << 30.0 << init30 << start30;
        QTest::newRow("negative") << QByteArray("-5") << 30.0 << init30 << start30;
        QTest::newRow("not a number") << QByteArray("abc") << 30.0 << init30 << start30;
        QTest::newRow("not finite") << QByteArray("inf") << 30.0 << init30 << start30;
        QTest::newRow("over an hour") << QByteArray("7200") << 30.0 << init30 << start30;
        QTest::newRow("far over an hour") << QByteArray("1e308") << 30.0 << init30 << start30;
        QTest::newRow("not a number, spelled so") << QByteArray("nan") << 30.0 << init30 << start30;
        QTest::newRow("negative infinity") << QByteArray("-inf") << 30.0 << init30 << start30;
        // A chunk a millisecond long would be sixteen uploads a second.
        const QString init1 = u"ContinuousRecorder initialized with chunk duration: 1.0s"_s;
        const QString start1 = u"Continuous recording started (1s chunks)"_s;
        QTest::newRow("a millisecond") << QByteArray("0.001") << 1.0 << init1 << start1;
        QTest::newRow("the smallest number") << QByteArray("4.9e-324") << 1.0 << init1 << start1;
        QTest::newRow("just under a second") << QByteArray("0.999") << 1.0 << init1 << start1;
        // The start line shows whole seconds, truncated, so 12.5 appears as 12 there but as 12.5
        // in the init line.
        QTest::newRow("a fraction") << QByteArray("12.5") << 12.5
                                    << u"ContinuousRecorder initialized with chunk duration: 12.5s"_s
                                    << u"Continuous recording started (12s chunks)"_s;
    }

    // Passes nullopt, so the recorder reads CONTINUOUS_AUDIO_CHUNK_DURATION itself.
    void chunkLengthComesFromTheConfiguration()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, seconds);
        QFETCH(QString, initLine);
        QFETCH(QString, startLine);
        // The setting is restored when the row ends. The fixture is made after it, so the recorder
        // sees it.
        ScopedEnv setting;
        if (value.isNull())
            setting.unset("CONTINUOUS_AUDIO_CHUNK_DURATION");
        else
            setting.set("CONTINUOUS_AUDIO_CHUNK_DURATION", value);
        Fixture f;
        LogCapture log;
        ContinuousRecorder &recorder = f.make(std::nullopt);
        QCOMPARE(recorder.chunkDuration(), seconds);
        QVERIFY(waitForTask(recorder.startRecording()));
        const QStringList info = log.messages(Logger::Level::Info, Logger::Category::Audio);
        QVERIFY2(info.contains(initLine), qPrintable(info.join(u'\n')));
        QVERIFY2(info.contains(startLine), qPrintable(info.join(u'\n')));
        // The new-chunk line is truncated the same way: 12.5 gives Started new 12s chunk. Exactly
        // one such line is expected, because only the first chunk has begun.
        const QString whole = QString::number(qint64(seconds));
        QCOMPARE(info.filter(u"Started new "_s + whole + u"s chunk: chunk_"_s).size(), 1);

        // The chunk ends only after its full length.
        f.timers.advance(std::chrono::milliseconds(qint64(seconds * 1000) - 1));
        // One millisecond short of the full length (12,499 ms for the 12.5 s row), the first chunk
        // is still running.
        QCOMPARE(f.input->started.size(), 1);
        f.timers.advance(std::chrono::milliseconds(1));
        // The last millisecond rotates: a second chunk starts and the first goes to upload.
        QCOMPARE(f.input->started.size(), 2);
        QVERIFY(f.waitForUploads(1));
        waitForTask(recorder.stopRecording());
    }

    // Follows one recording through two chunks. The first is rotated out and uploaded, and the
    // second goes on stop. Each is deleted from disk and from the index once the backend takes it.
    void eachChunkIsSentWithItsTimesAndDeleted()
    {
        Fixture f;
        ContinuousRecorder &recorder = f.make();
        // Counts isRecordingChanged emissions: one for the start, and one more for the stop.
        QSignalSpy recording(&recorder, &ContinuousRecorder::isRecordingChanged);
        QVERIFY(waitForTask(recorder.startRecording()));
        QVERIFY(recorder.isRecording());
        QCOMPARE(recording.size(), 1);
        // The chunk folder the recorder created is owner-only.
        QCOMPARE(modeOf(f.chunkFolder()), 0700);
        const QString first = QFileInfo(recorder.currentChunkPath()).fileName();
        QVERIFY2(chunkName.match(first).hasMatch(), qPrintable(first));
        QCOMPARE(f.chunkFiles(), QStringList{first});
        // QTRY, because the index may be written shortly after the start returns.
        QTRY_COMPARE(modeOf(f.indexPath()), 0600);

        f.rotate();
        QVERIFY(f.waitForUploads(1));
        const QString second = QFileInfo(recorder.currentChunkPath()).fileName();
        QVERIFY(second != first);
        QCOMPARE(f.uploads().size(), 1);
        const FakeBackend::Request sent = f.uploads().first();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer mic-token"));
        // The uploader's policy allows two minutes per upload.
        QCOMPARE(ContinuousChunkUploader::uploadPolicy().timeoutMs, 120'000);
        QStringList names;
        for (const FakeBackend::Part &part : sent.parts())
            names.append(part.name);
        // The field order is checked, not only which fields are present.
        QCOMPARE(names, (QStringList{u"audio_file"_s, u"start_time"_s, u"end_time"_s, u"recording_type"_s,
                                     u"recording_mode"_s}));
        QCOMPARE(sent.part(u"audio_file"_s).fileName, first);
        QCOMPARE(sent.part(u"audio_file"_s).contentType, QByteArray("audio/x-m4a"));
        QCOMPARE(field(sent, u"audio_file"_s), FakeChunkAudioFile::content);
        // 1500 ms after 10:00:00 the end reads 10:00:01, so the times sent are cut to whole
        // seconds.
        QCOMPARE(field(sent, u"start_time"_s), QByteArray("2026-05-01T10:00:00Z"));
        QCOMPARE(field(sent, u"end_time"_s), QByteArray("2026-05-01T10:00:01Z"));
        QCOMPARE(field(sent, u"recording_type"_s), QByteArray("audio"));
        QCOMPARE(field(sent, u"recording_mode"_s), QByteArray("continuous"));
        // Taken: gone from the disk and from the index.
        QCOMPARE(f.chunkFiles(), QStringList{second});
        QTRY_VERIFY(f.indexEntry(first).isEmpty());

        // The stop ends only once the last chunk is sent.
        f.timers.advance(std::chrono::milliseconds(1000));
        // After 1000 ms more, 2500 ms in all, the second chunk runs from 10:00:01 to 10:00:02.
        waitForTask(recorder.stopRecording());
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recording.size(), 2);
        QCOMPARE(f.uploads().size(), 2);
        QCOMPARE(f.uploads().last().part(u"audio_file"_s).fileName, second);
        QCOMPARE(field(f.uploads().last(), u"start_time"_s), QByteArray("2026-05-01T10:00:01Z"));
        QCOMPARE(field(f.uploads().last(), u"end_time"_s), QByteArray("2026-05-01T10:00:02Z"));
        QCOMPARE(f.chunkFiles(), QStringList());
        // The stop leaves no timer armed.
        QCOMPARE(f.timers.activeCount(), 0);

        // A stop while idle does nothing and says nothing.
        LogCapture log;
        waitForTask(recorder.stopRecording());
        QCOMPARE(log.lines(), QStringList());
    }

    // status -1 stands for a dropped connection, and signedIn false resets the token.
    // requestsFirst and attempts are what the first rotation leaves behind. resent says whether
    // the chunk goes again with the second rotation.
    void failedUploadsWaitOrEnd_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("requestsFirst");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("resent");

        // Sent again with the next rotation, and taken then.
        QTest::newRow("500") << 500 << true << 1 << 1 << true;
        QTest::newRow("503") << 503 << true << 1 << 1 << true;
        QTest::newRow("429") << 429 << true << 1 << 1 << true;
        QTest::newRow("408") << 408 << true << 1 << 1 << true;
        // -1: the connection drops halfway through the reply.
        QTest::newRow("connection lost") << -1 << true << 1 << 1 << true;
        // Nothing goes out without the account's token, and nothing counts.
        QTest::newRow("signed out") << 200 << false << 0 << 0 << true;
        // The store answered: it may have kept it; never sent again.
        QTest::newRow("400") << 400 << true << 1 << 0 << false;
    }

    // Fails the first chunk's upload in the way the row says, then mends the store and rotates
    // again. It checks whether that chunk is resent or stays put.
    void failedUploadsWaitOrEnd()
    {
        QFETCH(int, status);
        QFETCH(bool, signedIn);
        QFETCH(int, requestsFirst);
        QFETCH(int, attempts);
        QFETCH(bool, resent);
        Fixture f;
        // std::max keeps the status at 200 or above. For -1, that 200 carries a 4 KiB body which
        // the backend cuts off partway, so the client sees a lost connection instead of a status.
        FakeBackend::Reply reply = FakeBackend::Reply::text(std::max(status, 200), "busy");
        if (status < 0) {
            reply.body = QByteArray(4096, 'x');
            reply.closeMidReply = true;
        }
        f.backend.on("POST", uploadPath, reply);
        if (!signedIn)
            f.account.token.reset();
        ContinuousRecorder &recorder = f.make();
        QVERIFY(waitForTask(recorder.startRecording()));
        const QString first = QFileInfo(recorder.currentChunkPath()).fileName();
        f.rotate();
        // One upload ends even in the signed-out row, where no request is made.
        QVERIFY(f.waitForUploads(1));
        QCOMPARE(f.uploads().size(), requestsFirst);
        QVERIFY(f.chunkFiles().contains(first));
        // A transient failure counts one attempt and signed out counts none. A 400 counts none but
        // marks the entry final.
        QTRY_COMPARE(f.indexEntry(first).value("attempts"_L1).toInt(), attempts);
        QTRY_COMPARE(f.indexEntry(first).value("final"_L1).toBool(), !resent);

        // The store is back (and the user signed in).
        f.account.token = u"mic-token"_s;
        f.backend.on("POST", uploadPath, FakeBackend::Reply::json(200, R"({"success":true})"));
        // Requests are cleared but the spy is not. The wait below therefore uses running totals: 2
        // when the first chunk is final, 3 when the second rotation also resends it.
        f.backend.clearRequests();
        f.rotate();
        QVERIFY(f.waitForUploads(resent ? 3 : 2));
        QStringList sentNames;
        for (const FakeBackend::Request &request : f.uploads())
            sentNames.append(request.part(u"audio_file"_s).fileName);
        QCOMPARE(sentNames.contains(first), resent);
        QCOMPARE(f.chunkFiles().contains(first), !resent);
        if (resent)
            QCOMPARE(field(f.uploads().at(sentNames.indexOf(first)), u"start_time"_s), QByteArray("2026-05-01T10:00:00Z"));
        waitForTask(recorder.stopRecording());
    }

    // Leftovers of several kinds, plus a file that is not a chunk. The start deletes the too-old
    // and the unowned ones and sends the two oldest of the rest. The next rotation sends its own
    // chunk and one more waiting chunk.
    void leftoversGoOldestFirstAFewAtATime()
    {
        Fixture f;
        // Starts 1, 3, 2 and 25 hours before time zero. The ages run in a different order from the
        // names, so sending by name would show.
        f.leaveChunk(chunk(1), startTime.addSecs(-3600));
        f.leaveChunk(chunk(2), startTime.addSecs(-3 * 3600));
        f.leaveChunk(chunk(3), startTime.addSecs(-2 * 3600));
        f.leaveChunk(chunk(4), startTime.addSecs(-25 * 3600));
        // Of no known account, as an earlier version left them: one the index
        // never heard of, and one whose entry names nobody.
        QVERIFY(TestFiles::writeFile(f.chunkFolder() + u'/' + chunk(5), "crashed", 0600));
        // An index entry without user_id.
        f.leaveChunk(chunk(6), startTime.addSecs(-4 * 3600), 0, QString());
        // Not a chunk: never touched.
        QVERIFY(TestFiles::writeFile(f.chunkFolder() + u"/notes.txt"_s, "mine", 0600));

        LogCapture log;
        ContinuousRecorder &recorder = f.make();
        QVERIFY(waitForTask(recorder.startRecording()));
        // Past 24 h, or of no account: deleted unsent, with a warning.
        for (const QString &unsent : {chunk(4), chunk(5), chunk(6)}) {
            QVERIFY(!f.chunkFiles().contains(unsent));
            // Exactly one warning per deleted chunk, naming it.
            QCOMPARE(log.messages(Logger::Level::Warning, Logger::Category::Audio).filter(unsent).size(), 1);
        }
        // At start, the two oldest.
        QVERIFY(f.waitForUploads(2));
        QStringList sentNames;
        for (const FakeBackend::Request &request : f.uploads())
            sentNames.append(request.part(u"audio_file"_s).fileName);
        // Sent side by side: they may arrive either way round.
        QCOMPARE(QSet<QString>(sentNames.cbegin(), sentNames.cend()), (QSet<QString>{chunk(2), chunk(3)}));
        const FakeBackend::Request oldest = f.uploads().at(sentNames.indexOf(chunk(2)));
        // 3 h before 10:00 is 07:00, and the end is 30 s later, as leaveChunk wrote.
        QCOMPARE(field(oldest, u"start_time"_s), QByteArray("2026-05-01T07:00:00Z"));
        QCOMPARE(field(oldest, u"end_time"_s), QByteArray("2026-05-01T07:00:30Z"));

        // With the rotation: its own chunk and the last one waiting.
        f.backend.clearRequests();
        f.rotate();
        // Running total of 4: the two sent at start, plus the rotated chunk and chunk(1).
        QVERIFY(f.waitForUploads(4));
        sentNames.clear();
        for (const FakeBackend::Request &request : f.uploads())
            sentNames.append(request.part(u"audio_file"_s).fileName);
        QCOMPARE(sentNames.size(), 2);
        QVERIFY(sentNames.contains(chunk(1)));
        // Only the chunk now recording is left.
        QCOMPARE(f.chunkFiles().size(), 1);
        QVERIFY(QFile::exists(f.chunkFolder() + u"/notes.txt"_s));
        waitForTask(recorder.stopRecording());
    }

    // A backend address that makes no URL is a setting to mend: the chunk
    // waits, and the failure does not count against it.
    void aBackendAddressThatMakesNoUrlKeepsTheChunk()
    {
        Fixture f;
        f.leaveChunk(chunk(1), startTime.addSecs(-600));
        // Declared after the fixture, so it overrides the fixture's base URL until the test ends.
        const ScopedEnv broken("BACKEND_BASE_URL", f.backend.baseUrl().toUtf8() + "/..");
        LogCapture log;
        ContinuousRecorder &recorder = f.make();
        // No recording is started: sendWaitingChunks alone sends leftovers.
        recorder.sendWaitingChunks();
        QTRY_COMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                               u"Failed to create upload URL for continuous chunk"_s),
                     1);
        QCOMPARE(f.backend.requestCount(), 0);
        QCOMPARE(f.chunkFiles(), QStringList{chunk(1)});
        // This failure is not counted against the chunk.
        QCOMPARE(f.indexEntry(chunk(1)).value("attempts"_L1).toInt(), 0);
    }

    // Chunks that waited for a token go when the user signs in, whether or
    // not the microphone is being recorded then; two at a time, oldest first.
    void waitingChunksGoAtSignIn()
    {
        Fixture f;
        f.leaveChunk(chunk(1), startTime.addSecs(-3600));
        f.leaveChunk(chunk(2), startTime.addSecs(-1800));
        f.leaveChunk(chunk(3), startTime.addSecs(-900));
        // The same 200 the fixture already set.
        f.backend.on("POST", uploadPath, FakeBackend::Reply::json(200, R"({"success":true})"));
        ContinuousRecorder &recorder = f.make();
        QVERIFY(!recorder.isRecording());
        recorder.sendWaitingChunks();
        // Only two of the three go, the oldest pair.
        QVERIFY(f.waitForUploads(2));
        // The two oldest, sent side by side.
        QStringList sent;
        for (const FakeBackend::Request &request : f.uploads())
            sent.append(request.part(u"audio_file"_s).fileName);
        sent.sort();
        QCOMPARE(sent, (QStringList{chunk(1), chunk(2)}));
        // chunk(3) is expected to remain once both uploads finish, so a finished upload does not
        // by itself send the next one.
        QTRY_COMPARE(f.chunkFiles(), QStringList{chunk(3)});
    }

    // However often it fails, a chunk waits: only a 200 or the age cap
    // removes it, so an outage loses nothing the microphone heard.
    void aChunkFailingAgainAndAgainWaits()
    {
        Fixture f;
        // Left with 7 failed attempts already counted. One more 502 makes 8, and the file still
        // stays.
        f.leaveChunk(chunk(1), startTime.addSecs(-60), 7);
        f.backend.on("POST", uploadPath, FakeBackend::Reply::text(502, "bad gateway"));
        LogCapture log;
        ContinuousRecorder &recorder = f.make();
        QVERIFY(waitForTask(recorder.startRecording()));
        QVERIFY(f.waitForUploads(1));
        // The log line carries both the status and the reply body.
        QVERIFY(!log.linesContaining(u"Continuous chunk upload failed (502): bad gateway"_s).isEmpty());
        QTRY_COMPARE(f.indexEntry(chunk(1)).value("attempts"_L1).toInt(), 8);
        QVERIFY(f.chunkFiles().contains(chunk(1)));
        waitForTask(recorder.stopRecording());
    }

    // The index is a file any program of the user's can write: a start in
    // the future does not keep a chunk past the 24-hour cap, and a negative
    // count of attempts is none.
    void untrustedIndexTimesStillAge()
    {
        Fixture f;
        // Another account's chunk: it waits, unsent, for the age cap.
        f.leaveChunk(chunk(1), startTime.addYears(30), -1'000'000, u"user-b"_s);
        {
            LogCapture log;
            ContinuousRecorder &recorder = f.make();
            QVERIFY(waitForTask(recorder.startRecording()));
            waitForTask(recorder.stopRecording());
            QVERIFY(f.chunkFiles().contains(chunk(1)));
            // A chunk of another account is passed over without a log line.
            QVERIFY(log.linesContaining(chunk(1)).isEmpty());
            // Destroys the first recorder before its index is read back below.
            f.recorder.reset();
        }
        // Dated no later than it was first seen, and so kept on disk.
        const QDateTime kept = QDateTime::fromString(f.indexEntry(chunk(1)).value("start"_L1).toString(), Qt::ISODateWithMs);
        QVERIFY2(kept.isValid() && kept <= startTime, qPrintable(kept.toString(Qt::ISODateWithMs)));
        // The negative count was stored as 0.
        QCOMPARE(f.indexEntry(chunk(1)).value("attempts"_L1).toInt(), 0);

        // 25 h after that first sighting, past the 24 h cap counted from the rewritten start, so
        // the next recorder deletes it at start.
        f.timers.advance(std::chrono::hours(25));
        LogCapture log;
        ContinuousRecorder &recorder = f.make();
        QVERIFY(waitForTask(recorder.startRecording()));
        QVERIFY(!f.chunkFiles().contains(chunk(1)));
        QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio,
                           u"Deleted continuous chunk %1: not uploaded within 24 h"_s.arg(chunk(1))),
                 1);
        waitForTask(recorder.stopRecording());
        for (const FakeBackend::Request &request : f.uploads())
            QVERIFY(request.part(u"audio_file"_s).fileName != chunk(1));
    }

    // An index far larger than any this program writes is not read: it is
    // set aside whole, and the chunks it named are neither sent (whose they
    // are is unknown) nor deleted before the age cap.
    void anOversizedIndexIsSetAsideAndItsChunksKept()
    {
        Fixture f;
        f.leaveChunk(chunk(1), startTime.addSecs(-60));
        QByteArray huge = TestFiles::readFile(f.indexPath());
        // Pads with spaces to one byte over ContinuousChunkIndex::maxFileBytes. Spaces keep the
        // JSON valid, so only its size sets it aside.
        huge.append(QByteArray(ContinuousChunkIndex::maxFileBytes + 1 - huge.size(), ' '));
        QVERIFY(TestFiles::writeFile(f.indexPath(), huge, 0600));

        LogCapture log;
        ContinuousRecorder &recorder = f.make();
        // Logged when the recorder is made, before any start.
        QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                           u"The continuous recording index is over 32 MiB, not one this program wrote: kept aside "
                           "as chunks.json.too-large"_s),
                 1);
        QVERIFY(waitForTask(recorder.startRecording()));
        f.rotate();
        QVERIFY(f.waitForUploads(1));
        waitForTask(recorder.stopRecording());
        // Only the chunk just recorded went.
        for (const FakeBackend::Request &request : f.uploads())
            QVERIFY(request.part(u"audio_file"_s).fileName != chunk(1));
        QVERIFY(f.chunkFiles().contains(chunk(1)));
        // Kept byte for byte under the new name.
        QCOMPARE(TestFiles::readFile(f.chunkFolder() + u"/chunks.json.too-large"_s), huge);
        // The fresh index has no entry for chunk(1), yet its file stays on disk.
        QVERIFY(f.indexEntry(chunk(1)).isEmpty());
    }

    // A's chunk waits while B is signed in and records: nothing B's session
    // sends carries it. It goes once A is back.
    void twoAccountsInTurn()
    {
        Fixture f;
        f.leaveChunk(chunk(1), startTime.addSecs(-600), 0, u"user-a"_s);
        f.signInAs(u"user-b"_s);
        // Made while user-b is signed in, with user-a's chunk waiting.
        ContinuousRecorder &recorder = f.make();
        QVERIFY(waitForTask(recorder.startRecording()));
        const QString recordedByB = QFileInfo(recorder.currentChunkPath()).fileName();
        f.rotate();
        // The waiting call finds only user-a's chunk, which does not belong to the signed-in user.
        recorder.sendWaitingChunks();
        QVERIFY(f.waitForUploads(1));
        waitForTask(recorder.stopRecording());
        QStringList sentNames;
        for (const FakeBackend::Request &request : f.uploads())
            sentNames.append(request.part(u"audio_file"_s).fileName);
        // Two requests, both user-b's: the rotated chunk and the one sent on stop.
        QCOMPARE(sentNames.size(), 2);
        QVERIFY(sentNames.contains(recordedByB));
        for (const FakeBackend::Request &request : f.backend.requests())
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-user-b"));
        QCOMPARE(f.chunkFiles(), QStringList{chunk(1)});
        // Passed over, not failed, so no attempt is counted.
        QCOMPARE(f.indexEntry(chunk(1)).value("attempts"_L1).toInt(), 0);

        f.signInAs(u"user-a"_s);
        f.backend.clearRequests();
        // The same call, now made as user-a, sends chunk(1) with user-a's token.
        recorder.sendWaitingChunks();
        QTRY_COMPARE(f.chunkFiles(), QStringList());
        QCOMPARE(f.uploads().size(), 1);
        QCOMPARE(f.uploads().first().part(u"audio_file"_s).fileName, chunk(1));
        QCOMPARE(f.uploads().first().header("Authorization"), QByteArray("Bearer token-user-a"));
    }

    // Signing out takes the account's chunks along, whatever their state;
    // another account's stay.
    void signingOutDeletesTheAccountsChunks()
    {
        Fixture f;
        // user-a's chunk already has 3 failed attempts. user-b's has none.
        f.leaveChunk(chunk(1), startTime.addSecs(-600), 3, u"user-a"_s);
        f.leaveChunk(chunk(2), startTime.addSecs(-600), 0, u"user-b"_s);
        // Every upload fails with 503, so nothing is taken.
        f.backend.on("POST", uploadPath, FakeBackend::Reply::text(503, "busy"));
        ContinuousRecorder &recorder = f.make();
        QVERIFY(waitForTask(recorder.startRecording()));
        f.rotate();
        // Two uploads ended: chunk(1), sent at start for the signed-in user-a, and the rotated
        // chunk. user-b's chunk is not sent.
        QVERIFY(f.waitForUploads(2));
        waitForTask(recorder.stopRecording());
        // Waits out every upload still running, so none is in flight when the deletion starts.
        QTRY_VERIFY(!recorder.uploader().isUploading());
        // chunk(1), chunk(2) and the two chunks just recorded, all kept after their 503s.
        QCOMPARE(f.chunkFiles().size(), 4);

        // All of user-a's chunks go, whether failed, waiting or recorded moments ago. Only
        // user-b's remains, on disk and in the index.
        waitForTask(recorder.deleteChunksOf(u"user-a"_s));
        QCOMPARE(f.chunkFiles(), QStringList{chunk(2)});
        QTRY_COMPARE(QJsonDocument::fromJson(TestFiles::readFile(f.indexPath())).object().value("chunks"_L1).toObject().keys(),
                     QStringList{chunk(2)});
    }

    // What the store answered 201 to it has: deleted, and not sent again by
    // the next recorder over the same folder.
    void aChunkAlreadyStoredIsNotSentAgain()
    {
        Fixture f;
        // 201 instead of 200.
        f.backend.on("POST", uploadPath, FakeBackend::Reply::json(201, R"({"success":true})"));
        LogCapture log;
        ContinuousRecorder &recorder = f.make();
        QVERIFY(waitForTask(recorder.startRecording()));
        const QString stored = QFileInfo(recorder.currentChunkPath()).fileName();
        f.rotate();
        QVERIFY(f.waitForUploads(1));
        QVERIFY(!f.chunkFiles().contains(stored));
        QTRY_VERIFY(f.indexEntry(stored).isEmpty());
        // A 201 is logged as already stored, once.
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Audio, u"Continuous chunk already stored"_s), 1);
        waitForTask(recorder.stopRecording());

        // Replaces the first recorder with a new one over the same folder and index.
        ContinuousRecorder &restarted = f.make();
        QVERIFY(waitForTask(restarted.startRecording()));
        restarted.sendWaitingChunks();
        f.rotate();
        QVERIFY(f.waitForUploads(1));
        waitForTask(restarted.stopRecording());
        QStringList sentNames;
        for (const FakeBackend::Request &request : f.uploads())
            sentNames.append(request.part(u"audio_file"_s).fileName);
        // Sent once in all: the restarted recorder finds nothing of it to send.
        QCOMPARE(sentNames.count(stored), 1);
    }

    // A 401: the session was refused. The chunk waits, uncounted, until a
    // sign-in renews it; the rotations in between leave it alone.
    void aRefusedSessionWaitsForItsRenewal()
    {
        Fixture f;
        f.leaveChunk(chunk(1), startTime.addSecs(-600));
        // 401 on every upload until replaced.
        f.backend.on("POST", uploadPath, FakeBackend::Reply::text(401, "expired"));
        ContinuousRecorder &recorder = f.make();
        // Sends the leftover before any recording. The 401 leaves it waiting.
        recorder.sendWaitingChunks();
        QVERIFY(f.waitForUploads(1));
        QCOMPARE(f.uploads().size(), 1);

        f.backend.on("POST", uploadPath, FakeBackend::Reply::json(200, R"({"success":true})"));
        QVERIFY(waitForTask(recorder.startRecording()));
        f.rotate();
        // Two ended for this recorder: the 401 and the rotated chunk. The rotation does not resend
        // chunk(1).
        QVERIFY(f.waitForUploads(2));
        QCOMPARE(f.uploads().size(), 2);
        QVERIFY(f.chunkFiles().contains(chunk(1)));
        QCOMPARE(f.indexEntry(chunk(1)).value("attempts"_L1).toInt(), 0);
        QVERIFY(!f.indexEntry(chunk(1)).value("final"_L1).toBool());

        // An explicit call, as a sign-in makes, sends it again and it is taken.
        recorder.sendWaitingChunks();
        QTRY_VERIFY(!f.chunkFiles().contains(chunk(1)));
        QCOMPARE(f.uploads().last().part(u"audio_file"_s).fileName, chunk(1));
        waitForTask(recorder.stopRecording());
    }

    // Each row names the one thing that goes wrong, and a line the log must hold.
    void refusesToStart_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("logged");

        QTest::newRow("meeting recording") << u"meeting"_s
                                           << u"Cannot start continuous recording: MeetingRecorder is active"_s;
        QTest::newRow("microphone not allowed") << u"permission"_s
                                                << u"Audio permission not granted for continuous recording"_s;
        // Matched as a substring, so any detail after the colon passes.
        QTest::newRow("no file can be recorded") << u"file"_s << u"Failed to start chunk recording: "_s;
        QTest::newRow("no audio arrives") << u"capture"_s
                                          << u"Failed to start continuous recording: no audio input could be recorded"_s;
        QTest::newRow("the sound server never answers")
            << u"silent"_s << u"Failed to start continuous recording: no audio input could be recorded"_s;
        QTest::newRow("chunk folder is a link") << u"link"_s
                                                << u"Failed to create the continuous recording folder"_s;
    }

    void refusesToStart()
    {
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        Fixture f;
        // Each reason turns one service answer or fake-input flag away from its working value.
        f.meetingRecording = reason == "meeting"_L1;
        f.microphoneAllowed = reason != "permission"_L1;
        f.input->startable = reason != "file"_L1;
        f.input->captures = reason != "capture"_L1;
        f.input->silent = reason == "silent"_L1;
        QTemporaryDir elsewhere;
        // The chunk folder's path is made a symbolic link to another temporary folder, which must
        // stay empty.
        if (reason == "link"_L1)
            QVERIFY(QFile::link(elsewhere.path(), f.chunkFolder()));

        LogCapture log;
        ContinuousRecorder &recorder = f.make();
        QSignalSpy recording(&recorder, &ContinuousRecorder::isRecordingChanged);
        QCoro::Task<bool> starting = recorder.startRecording();
        // Moves the clock by the capture start limit, so a start still waiting for audio gives up.
        f.timers.advance(ContinuousRecorder::captureStartLimit);
        QVERIFY(!waitForTask(std::move(starting)));
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recording.size(), 0);
        QVERIFY2(!log.linesContaining(logged).isEmpty(), qPrintable(log.lines().join(u'\n')));
        QCOMPARE(f.chunkFiles(), QStringList());
        // Nothing was written through the link.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(f.timers.activeCount(), 0);
        // Nothing is left running: a stop has nothing to send.
        waitForTask(recorder.stopRecording());
        QCOMPARE(f.uploads().size(), 0);
    }

    // A meeting stops the recording at once (its chunk goes out without
    // the meeting waiting) and the recording comes back after the meeting,
    // unless the user's consent was withdrawn meanwhile; a start asked for
    // during the meeting follows it.
    void aMeetingPausesTheRecording_data()
    {
        // before is recording, starting or empty for none. during is stop, start or empty for
        // nothing. resumes says whether resumeAfterMeeting should begin a new chunk.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("during");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("paused, resumed") << u"recording"_s << QString() << true;
        QTest::newRow("a start under way: called off, resumed") << u"starting"_s << QString() << true;
        QTest::newRow("stopped during the meeting") << u"recording"_s << u"stop"_s << false;
        QTest::newRow("asked to start during the meeting") << QString() << u"start"_s << true;
        QTest::newRow("never recording") << QString() << QString() << false;
    }
    void aMeetingPausesTheRecording()
    {
        QFETCH(QString, before);
        QFETCH(QString, during);
        QFETCH(bool, resumes);
        Fixture f;
        ContinuousRecorder &recorder = f.make();
        // Holds a start left in progress, to be awaited after the pause.
        std::optional<QCoro::Task<bool>> starting;
        if (before == "recording"_L1) {
            QVERIFY(waitForTask(recorder.startRecording()));
        } else if (before == "starting"_L1) {
            // The sound server has not answered yet.
            f.input->silent = true;
            // The start waits for audio that does not come yet.
            starting.emplace(recorder.startRecording());
        }

        f.meetingRecording = true;
        // Stops at once. With a recording running, its chunk is uploaded.
        recorder.pauseForMeeting();
        QVERIFY(!recorder.isRecording());
        if (before == "recording"_L1)
            QVERIFY(f.waitForUploads(1));
        if (starting) {
            // The pending start gives up at the capture limit and reports failure.
            f.timers.advance(ContinuousRecorder::captureStartLimit);
            QVERIFY(!waitForTask(std::move(*starting)));
            QVERIFY(!recorder.isRecording());
            // Audio would flow again, so a resume can start.
            f.input->silent = false;
        }
        if (during == "stop"_L1)
            waitForTask(recorder.stopRecording());
        else if (during == "start"_L1)
            QVERIFY(!waitForTask(recorder.startRecording()));
        // isPausedForMeeting tells whether a resume will start recording again.
        QCOMPARE(recorder.isPausedForMeeting(), resumes);

        f.meetingRecording = false;
        const qsizetype chunksBefore = f.input->started.size();
        // Resuming starts exactly one new chunk when it resumes and none otherwise. Either way it
        // clears the pause.
        recorder.resumeAfterMeeting();
        if (resumes) {
            QTRY_VERIFY(recorder.isRecording());
            QCOMPARE(f.input->started.size(), chunksBefore + 1);
        } else {
            QVERIFY(!recorder.isRecording());
            QCOMPARE(f.input->started.size(), chunksBefore);
        }
        QVERIFY(!recorder.isPausedForMeeting());
        waitForTask(recorder.stopRecording());
    }

    void laterChunksThatFailDoNotStopTheRecording()
    {
        Fixture f;
        ContinuousRecorder &recorder = f.make();
        QVERIFY(waitForTask(recorder.startRecording()));
        // The next chunk's file cannot start.
        f.input->startable = false;
        f.rotate();
        // The first chunk still uploads at the rotation.
        QVERIFY(f.waitForUploads(1));
        QVERIFY(recorder.isRecording());
        // The next turn finds nothing recorded, sends nothing and tries again.
        f.input->startable = true;
        f.rotate();
        // The failed start was not added to started. This rotation's start makes 2.
        QCOMPARE(f.input->started.size(), 2);
        QVERIFY(recorder.isRecording());
        waitForTask(recorder.stopRecording());
        // The first chunk and the chunk recorded after the failure. The failed turn sent nothing.
        QCOMPARE(f.uploads().size(), 2);
    }

    // The real encoder on the default input of a sound server of the test's
    // own, where a tone plays: two chunks, each sent whole.
    void recordsAndSendsRealChunks()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        QVERIFY(server.addMeetingDevices());
        QVERIFY(server.playToneIntoMicrophone());

        Fixture f;
        // 30 s chunks, so only the test's own advance rotates them, after audio has arrived.
        ContinuousRecorder::Services services = f.services(30.0);
        MeetingAudioFileRecorder *file = nullptr;
        // Each chunk gets a real encoder. file points at the latest one, so the test can read its
        // frame count.
        services.makeAudioFile = [&file] {
            auto made = std::make_unique<MeetingAudioFileRecorder>();
            file = made.get();
            return made;
        };
        ContinuousRecorder recorder(std::move(services));
        QSignalSpy ended(&recorder.uploader(), &ContinuousChunkUploader::uploadEnded);
        QVERIFY(waitForTask(recorder.startRecording()));
        // The chunk file being written is owner-only.
        QCOMPARE(modeOf(recorder.currentChunkPath()), 0600);
        // Exactly one record stream is open on the server.
        QCOMPARE(server.recordStreamCount(), 1);
        // Paced by the audio itself: a second of it, then the next chunk.
        QTRY_VERIFY_WITH_TIMEOUT(file->recordedFrames() >= AudioFileWriter::sampleRate, 30'000);
        const MeetingAudioFileRecorder *first = file;
        // Advances the clock by the full chunk length to rotate.
        f.timers.advance(std::chrono::seconds(30));
        QVERIFY(file != first);
        QVERIFY(QTest::qWaitFor([&] { return ended.size() == 1; }, 30'000));
        // The second chunk also gets a second of audio before the stop.
        QTRY_VERIFY_WITH_TIMEOUT(file->recordedFrames() >= AudioFileWriter::sampleRate, 30'000);
        waitForTask(recorder.stopRecording());
        QCOMPARE(ended.size(), 2);
        QCOMPARE(f.uploads().size(), 2);
        QTemporaryDir readBack;
        for (const FakeBackend::Request &sent : f.uploads()) {
            const QByteArray audio = field(sent, u"audio_file"_s);
            // Bytes 4 to 7 of an MP4-family file hold the ftyp box type.
            QCOMPARE(audio.mid(4, 4), QByteArray("ftyp"));
            const QString copy = readBack.filePath(sent.part(u"audio_file"_s).fileName);
            QVERIFY(TestFiles::writeFile(copy, audio));
            const DecodedAudioFile decoded = DecodedAudioFile::read(copy);
            QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
            QCOMPARE(decoded.codec, u"aac"_s);
            // At least 0.9 s of AAC, with a peak showing the tone came through.
            QVERIFY2(decoded.seconds() >= 0.9, qPrintable(QString::number(decoded.seconds())));
            QVERIFY(decoded.peak > 0.05f);
        }
        QCOMPARE(f.chunkFiles(), QStringList());
    }

    void refusesWithoutAnInputDevice()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        // The server is left with no input to record from.
        QVERIFY(server.removeInput());

        Fixture f;
        ContinuousRecorder::Services services = f.services(30.0);
        // Cleared, so no fake file factory is given. The test expects the start to fail for lack
        // of an input and to leave no chunk or upload.
        services.makeAudioFile = {};
        ContinuousRecorder recorder(std::move(services));
        LogCapture log;
        QVERIFY(!waitForTask(recorder.startRecording()));
        QVERIFY(!recorder.isRecording());
        QVERIFY2(!log.linesContaining(u"no audio input could be recorded"_s).isEmpty(), qPrintable(log.lines().join(u'\n')));
        QCOMPARE(f.chunkFiles(), QStringList());
        QCOMPARE(f.uploads().size(), 0);
    }
};

// Runs without a GUI application. The moc include supplies the meta-object code for the test
// class.
QTEST_GUILESS_MAIN(ContinuousRecorderTests)
#include "ContinuousRecorderTests.moc"
