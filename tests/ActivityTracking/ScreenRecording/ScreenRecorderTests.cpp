/*
 * Drives ScreenRecorder through RecorderFixture on a painted fake display and a fake window list,
 * with fake timers and a fake backend, and checks chunk rotation, the upload request, what happens
 * to the file for each reply, privacy masking, removal of leftovers and the permission alerts.
 * QtTest runs init before each test and cleanup after it, so each test gets a fresh fixture and no
 * recorder state carries over. A test starts recording, moves the fixture's timers forward so
 * frames are grabbed and chunks rotate, stops, and waits on a chunkUploadEnded spy before it looks
 * at the requests the backend saw or at the chunk left on disk. Masking is judged by reading the
 * frames back from the MP4 and comparing a region's mean brightness with 20: masked regions come
 * out black, while the painted screen is far brighter. Several tests make the backend answer 500
 * so that the chunk stays on disk to be read back.
 */
#include "RecorderFixture.h"
#include "ActivityTracking/ScreenRecording/ScreenChunkFolder.h"
#include "Mp4Reading.h"
#include "../Fakes/FakeWindowCapture.h"
#include "../Fakes/FakeWindowList.h"

#include "LogCapture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <sys/mount.h>

using namespace Qt::StringLiterals;

// Lets std::optional<WindowInfo> be a QTest data column, which the "behind" column of
// privacyFiltersMaskTheFrames_data needs.
Q_DECLARE_METATYPE(std::optional<WindowInfo>)

namespace {

// Size of the fake screen; aChunkGoesOutAtEachRotation expects the encoded frames at exactly this
// size.
constexpr QSize screenSize(320, 240);
// The frontmost window's frame, from (40,40) to (159,119); brightness is sampled inside it inset
// by 4 pixels, that is (44,44) to (155,115).
const QRect windowFrame(40, 40, 120, 80);
// Frame of the window behind, from (200,40) to (299,99); it does not overlap windowFrame, so the
// two samples are independent.
const QRect behindFrame(200, 40, 100, 60);

// Builds a visible window on windowFrame with id 7, the id the "7|..." browser reads in
// privacyFiltersMaskTheFrames_data refer to.
WindowInfo window(const QString &appName, const QString &bundleId, const QString &title = {})
{
    WindowInfo info;
    info.windowId = 7;
    info.appName = appName;
    info.bundleId = bundleId;
    info.title = title;
    info.frame = windowFrame;
    info.isVisible = true;
    return info;
}

} // namespace

// The recorder on a screen painted by the test; the desktop tests run it
// on a real display.
class ScreenRecorderTests : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init and destroyed by cleanup; tests that need a fixture made differently replace
    // it, and must move theirs back here so cleanup tears it down.
    std::unique_ptr<RecorderFixture> m_fixture;
    // Shared with the fixture, so a test can change the screen, readable or onScreenCapture while
    // the recorder is running and the recorder sees the change.
    std::shared_ptr<FakeWindowCapture> m_capture;
    // Shared the same way; tests set the active window, the windows behind it and the unread
    // frames through it.
    std::shared_ptr<FakeWindowList> m_windows;

    RecorderFixture &f() { return *m_fixture; }

    // Records `seconds` into a chunk the backend refuses (so it stays to be
    // read), and reads it back.
    void recordSeconds(Mp4Contents &video, int seconds = 1)
    {
        // A 500 reply makes the recorder keep the chunk on disk (see uploadStatusDecidesTheFile),
        // so the file named by the signal can still be opened afterwards.
        f().backend.on("POST", RecorderFixture::uploadPath, FakeBackend::Reply::text(500, "keep"));
        // The spy must exist before the start so that no chunkUploadEnded emission is missed.
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(f().advanceSeconds(seconds));
        // The stop closes the partial chunk and sends it, which emits chunkUploadEnded once.
        waitForTask(recorder().stopRecording());
        QVERIFY(f().waitForUploads(ended, 1));
        // The first argument of chunkUploadEnded is the chunk's path; the file is read after the
        // upload has ended, so the kept file is complete.
        video = Mp4Contents::read(ended.first().at(0).toString());
    }
    // Valid only while m_fixture holds a fixture.
    ScreenRecorder &recorder() { return *m_fixture->recorder; }

private Q_SLOTS:
    void init()
    {
        // A fresh fake per test, so readable, screen and capture hooks never leak from one test
        // into another.
        m_capture = std::make_shared<FakeWindowCapture>();
        QImage screen(screenSize, QImage::Format_RGB32);
        // A uniform bright red: any unmasked sample is far above the brightness threshold of 20,
        // and any masked sample falls below it.
        screen.fill(QColor(220, 40, 40));
        m_capture->screen = screen;
        m_windows = std::make_shared<FakeWindowList>();
        m_fixture = std::make_unique<RecorderFixture>();
        // start returns a non-empty text when the fixture cannot run; it is printed as the failure
        // message.
        const QString missing = m_fixture->start(m_capture, m_windows);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    void cleanup()
    {
        // Destroying the fixture stops the recorder and its thread before the next test's init.
        m_fixture.reset();
    }

    void leftoversOfAnEarlierRunAreRemoved()
    {
        // Drops init's fixture first so that the folder is set up before any recorder has started
        // and looked at it.
        m_fixture.reset();
        auto fixture = std::make_unique<RecorderFixture>();
        // The folder has to exist before start, because the files below must already be there when
        // the recorder starts and cleans up.
        QVERIFY(QDir().mkpath(fixture->chunkFolder()));
        // An unfinished chunk (".mp4.part") with no owner key; the start is expected to remove it.
        const QString cut = fixture->chunkFolder() + u"/screen_0AB3C2D1-0000-0000-0000-000000000001.mp4.part"_s;
        // A finished chunk carrying user-a's owner key; it must survive the cleanup and be sent
        // later.
        const QString waiting = fixture->chunkFolder() + u"/screen_"_s + ScreenChunkFolder::ownerKey(u"user-a"_s)
                                + u"_0AB3C2D1-0000-0000-0000-000000000002.mp4"_s;
        for (const QString &path : {cut, waiting}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        LogCapture log;
        // start runs the leftover cleanup; an empty result means the fixture is ready.
        QVERIFY(fixture->start(m_capture, m_windows).isEmpty());
        // The removal may finish after start returns, so the check is retried until it holds.
        QTRY_VERIFY(!QFile::exists(cut));
        QVERIFY(QFile::exists(waiting));
        // The log sums up the removal by cause: here one unfinished file and none by age or by
        // total size.
        QTRY_COMPARE(log.linesContaining(u"Removed old screen chunks: 1 unfinished, 0 older than 24 h, 0 over 1 GiB"_s).size(), 1);
        // No log line names either file's identifier, only counts.
        QVERIFY(log.linesContaining(u"0AB3C2D1"_s).isEmpty());

        // Sent with the next start, which the store takes.
        QSignalSpy ended(fixture->recorder.get(), &ScreenRecorder::chunkUploadEnded);
        // Starting the recording also sends chunks that were waiting from earlier runs; the
        // default backend accepts them.
        QVERIFY(waitForTask(fixture->recorder->startRecording()));
        QVERIFY(fixture->waitForUploads(ended, 1));
        // The signal names the waiting file itself, not a new chunk.
        QCOMPARE(ended.first().at(0).toString(), waiting);
        // The store accepted the file, so it was deleted.
        QVERIFY(!QFile::exists(waiting));
        // Hands the fixture over so cleanup destroys it like any other.
        m_fixture = std::move(fixture);
    }

    // Expected parsing of the chunk duration text: unset, non-numeric, zero, negative or infinite
    // text gives the default of 30 s; 0.2 is raised to the 1 s minimum and 100000 lowered to the
    // 3600 s maximum; 2.5 shows that fractions are kept.
    void chunkDuration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::newRow("unset") << QString() << 30.0;
        QTest::newRow("15") << u"15"_s << 15.0;
        QTest::newRow("fraction") << u"2.5"_s << 2.5;
        QTest::newRow("letters") << u"abc"_s << 30.0;
        QTest::newRow("zero") << u"0"_s << 30.0;
        QTest::newRow("negative") << u"-5"_s << 30.0;
        QTest::newRow("infinite") << u"inf"_s << 30.0;
        QTest::newRow("under a second") << u"0.2"_s << 1.0;
        QTest::newRow("over an hour") << u"100000"_s << 3600.0;
    }

    void chunkDuration()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        // chunkDurationFrom is static, so this needs no running recorder.
        QCOMPARE(ScreenRecorder::chunkDurationFrom(text), seconds);
    }

    // With the fixture's timing, two seconds of advance reach a rotation, which sends the first
    // chunk while the recording goes on.
    void aChunkGoesOutAtEachRotation()
    {
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(recorder().isRecording());
        QVERIFY(f().advanceSeconds(2));
        QVERIFY(f().waitForUploads(ended, 1));
        // The second argument of chunkUploadEnded is the HTTP status the upload got.
        QCOMPARE(ended.first().at(1).toInt(), 200);

        const QList<FakeBackend::Request> uploads = f().uploads();
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().header("Authorization"), "Bearer screen-token"_ba);
        // The multipart boundary must have the form of an uppercase UUID, 8-4-4-4-12 hex digits.
        QVERIFY(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(QString::fromLatin1(uploads.first().multipartBoundary()))
                    .hasMatch());
        const QList<FakeBackend::Part> parts = uploads.first().parts();
        QStringList names;
        for (const FakeBackend::Part &part : parts)
            names.append(part.name);
        // The form fields must come in exactly this order; the video travels in the field named
        // audio_file.
        QCOMPARE(names, QStringList({u"audio_file"_s, u"start_time"_s, u"end_time"_s, u"recording_type"_s,
                                     u"recording_mode"_s}));
        // The file name is "screen_", the owner key for user-a, "_", 36 characters of uppercase
        // hex and dashes, then ".mp4".
        QVERIFY(QRegularExpression(u"^screen_"_s + ScreenChunkFolder::ownerKey(u"user-a"_s) + u"_[0-9A-F-]{36}\\.mp4$"_s)
                    .match(parts[0].fileName)
                    .hasMatch());
        QCOMPARE(parts[0].contentType, "video/mp4"_ba);
        // Only the file part has a file name; the other fields are plain values.
        QVERIFY(parts[1].fileName.isEmpty());
        QCOMPARE(parts[1].bytes, "2026-05-01T10:00:00Z"_ba);
        // end_time is two seconds after start_time, matching the two seconds advanced.
        QCOMPARE(parts[2].bytes, "2026-05-01T10:00:02Z"_ba);
        QCOMPARE(parts[3].bytes, "screen"_ba);
        QCOMPARE(parts[4].bytes, "continuous"_ba);

        // The store took it: gone here; the next chunk is being written.
        QTRY_COMPARE(f().chunkFiles().size(), 1);
        // The one file left is the next chunk, still being written and so still named ".mp4.part".
        QVERIFY(f().chunkFiles().first().endsWith(u".mp4.part"_s));

        // H.264 High, one frame a second from 0 s, at the screen's size.
        QTemporaryDir read;
        // The sent bytes are written to a temporary file because Mp4Contents reads from a path.
        QFile sent(read.filePath(u"sent.mp4"_s));
        QVERIFY(sent.open(QIODevice::WriteOnly));
        sent.write(parts[0].bytes);
        sent.close();
        const Mp4Contents video = Mp4Contents::read(sent.fileName());
        QVERIFY2(video.error.isEmpty(), qPrintable(video.error));
        QCOMPARE(video.codec, AV_CODEC_ID_H264);
        QCOMPARE(video.profile, FF_PROFILE_H264_HIGH);
        // At least two frames are needed to show the spacing; frames are at 0 s, 1 s, 2 s and so
        // on, one a second.
        QVERIFY2(video.seconds.size() >= 2, qPrintable(QString::number(video.seconds.size()) + u" frames"_s));
        for (qsizetype i = 0; i < video.seconds.size(); ++i)
            QCOMPARE(video.seconds[i], double(i));
        QCOMPARE(video.frames.first().size(), screenSize);
    }

    // 200 and 201 both count as stored and delete the file; 500 keeps it for a later try.
    void uploadStatusDecidesTheFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("200") << 200 << false;
        // The store has it already.
        QTest::newRow("201") << 201 << false;
        QTest::newRow("500") << 500 << true;
    }

    void uploadStatusDecidesTheFile()
    {
        QFETCH(int, status);
        QFETCH(bool, kept);
        // The reply body "refused" is expected in the failure log line along with the status.
        f().backend.on("POST", RecorderFixture::uploadPath, FakeBackend::Reply::text(status, "refused"));
        LogCapture log;
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(f().advanceSeconds(1));
        // The stop sends the partial chunk, so exactly one upload happens whatever the status.
        waitForTask(recorder().stopRecording());
        QVERIFY(f().waitForUploads(ended, 1));
        const QString path = ended.first().at(0).toString();
        QCOMPARE(QFile::exists(path), kept);
        if (kept)
            QVERIFY(!log.linesContaining(u"Screen chunk upload failed (%1): refused"_s.arg(status)).isEmpty());
    }

    void aStopSendsThePartialChunk()
    {
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        // One second is less than the two-second rotation, so no rotation happens before the stop.
        QVERIFY(f().advanceSeconds(1));
        waitForTask(recorder().stopRecording());
        QVERIFY(!recorder().isRecording());
        QVERIFY(f().waitForUploads(ended, 1));
        const QList<FakeBackend::Part> parts = f().uploads().first().parts();
        QCOMPARE(parts[1].bytes, "2026-05-01T10:00:00Z"_ba);
        // end_time is one second after start_time: the partial chunk ends at the stop, not at the
        // planned rotation.
        QCOMPARE(parts[2].bytes, "2026-05-01T10:00:01Z"_ba);
        // A stop must leave no timer running, or a later advance would grab frames for a stopped
        // recording.
        QCOMPARE(f().timers.activeCount(), 0);
    }

    void aStopWaitsForTheRotationUnderWay()
    {
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        // One second into the chunk; the next second reaches the rotation.
        QVERIFY(f().advanceSeconds(1));
        // The rotation is finishing its chunk on the recorder's thread when the stop begins.
        f().timers.advance(std::chrono::seconds(1));
        waitForTask(recorder().stopRecording());
        QVERIFY(!recorder().isRecording());
        QVERIFY(f().waitForUploads(ended, 1));
        QCOMPARE(f().timers.activeCount(), 0);
        // One chunk, and no second one begun and left behind.
        QTRY_VERIFY(f().chunkFiles().isEmpty());
        QCOMPARE(f().uploads().size(), 1);
        // A fresh start must succeed, so the stop left the recorder fully stopped and not stuck as
        // stopping.
        QVERIFY(waitForTask(recorder().startRecording()));
    }

    // A chunk that cannot start at a rotation (the display unreadable for a
    // moment) leaves the recording on, and the next rotation starts one.
    void aFailedChunkStartIsTriedAgainAtTheNextRotation()
    {
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        // rotationEnded is counted to learn when a rotation, which runs on the recorder's thread,
        // has finished.
        QSignalSpy rotations(&recorder(), &ScreenRecorder::rotationEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(f().advanceSeconds(1));
        // From here the display cannot be read, so the chunk that the two-second rotation tries to
        // start fails.
        m_capture->readable = false;
        LogCapture log;
        // The count before the advance, so the wait below waits for a new rotation rather than one
        // that already ended.
        qsizetype rotated = rotations.size();
        f().timers.advance(std::chrono::seconds(1));
        // Polled with a long timeout because the rotation finishes on the recorder's thread, not
        // in this call.
        QTRY_VERIFY_WITH_TIMEOUT(rotations.size() > rotated, 30'000);
        QVERIFY(!log.linesContaining(u"No display found"_s).isEmpty());
        QVERIFY(recorder().isRecording());
        // The chunk from 0 s to 2 s was closed before the failed start, and it is still uploaded.
        QVERIFY(f().waitForUploads(ended, 1));

        m_capture->readable = true;
        rotated = rotations.size();
        // Two more seconds reach the next rotation at 4 s, which starts a chunk now that the
        // display can be read.
        f().timers.advance(std::chrono::seconds(2));
        QTRY_VERIFY_WITH_TIMEOUT(rotations.size() > rotated, 30'000);
        // One more second puts the stop at 5 s.
        QVERIFY(f().advanceSeconds(1));
        waitForTask(recorder().stopRecording());
        QVERIFY(f().waitForUploads(ended, 2));
        const QList<FakeBackend::Request> uploads = f().uploads();
        QCOMPARE(uploads.size(), 2);
        const QList<FakeBackend::Part> parts = uploads.last().parts();
        // The second upload starts at 4 s and ends at 5 s, counted from the first chunk's start:
        // the seconds without a chunk are not recorded.
        QCOMPARE(parts[1].bytes, "2026-05-01T10:00:04Z"_ba);
        QCOMPARE(parts[2].bytes, "2026-05-01T10:00:05Z"_ba);
    }

    // The display unreadable for a while: the last picture is written again,
    // masked by the windows as they are now, not by what hid part of it before.
    void aRepeatedFrameIsMaskedAfresh()
    {
        // A 30-second chunk keeps all three seconds in a single chunk; without it the rotation at
        // two seconds would split them.
        const ScopedEnv longChunks("SCREEN_RECORDING_CHUNK_DURATION", "30");
        // The recorder is built again so it reads the new chunk duration.
        f().remake();
        f().backend.on("POST", RecorderFixture::uploadPath, FakeBackend::Reply::text(500, "keep"));
        f().appFilter->setCustomBlockedAppsText(u"Notes"_s);
        f().appFilter->updateBlockedAppsFromText();
        // Notes is blocked and frontmost, so the first frames have its window masked.
        m_windows->activate(window(u"Notes"_s, u"notes"_s));
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(f().advanceSeconds(1));
        // After the frame at 1 s the display is unreadable, and Notes is unblocked at once, so
        // only repeated frames follow.
        m_capture->readable = false;
        f().appFilter->setCustomBlockedAppsText(QString());
        f().appFilter->updateBlockedAppsFromText();
        QVERIFY(f().advanceSeconds(2));
        waitForTask(recorder().stopRecording());
        QVERIFY(f().waitForUploads(ended, 1));
        const Mp4Contents video = Mp4Contents::read(ended.first().at(0).toString());
        QVERIFY2(video.error.isEmpty(), qPrintable(video.error));
        // Frames at 0, 1, 2 and 3 s: one at the start and one for each of the three seconds
        // advanced.
        QCOMPARE(video.frames.size(), 4);
        // Frames 0 and 1 were grabbed while Notes was blocked; frames 2 and 3 repeat the picture
        // but are masked with the empty block list, so the window shows.
        const QList<bool> black{true, true, false, false};
        for (qsizetype i = 0; i < video.frames.size(); ++i) {
            // The 4-pixel inset keeps pixels along the window's edge out of the mean.
            const double inside = meanBrightness(video.frames[i], windowFrame.adjusted(4, 4, -4, -4));
            QVERIFY2((inside < 20) == black[i], qPrintable(u"frame %1: %2"_s.arg(i).arg(inside)));
        }
    }

    // A window mapped a moment ago whose owner is not read yet (a blocked
    // app's menu, on a slow machine) is masked until it is known.
    void aWindowNotYetReadIsMasked_data()
    {
        // When true, the frontmost window's frame is listed as not read yet; when false, that
        // window is known to belong to Editor, which is not blocked.
        QTest::addColumn<bool>("unread");
        QTest::newRow("not read yet") << true;
        QTest::newRow("read: another app's") << false;
    }

    void aWindowNotYetReadIsMasked()
    {
        QFETCH(bool, unread);
        const ScopedEnv longChunks("SCREEN_RECORDING_CHUNK_DURATION", "30");
        f().remake();
        // The chunk stays on disk to be read back.
        f().backend.on("POST", RecorderFixture::uploadPath, FakeBackend::Reply::text(500, "keep"));
        f().appFilter->setCustomBlockedAppsText(u"Notes"_s);
        f().appFilter->updateBlockedAppsFromText();
        // Editor is not blocked, so only the unread state can make its window black.
        m_windows->activate(window(u"Editor"_s, u"editor"_s));
        if (unread)
            m_windows->unread = {windowFrame};
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(f().advanceSeconds(1));
        waitForTask(recorder().stopRecording());
        QVERIFY(f().waitForUploads(ended, 1));
        const Mp4Contents video = Mp4Contents::read(ended.first().at(0).toString());
        QVERIFY2(video.error.isEmpty(), qPrintable(video.error));
        QVERIFY(!video.frames.isEmpty());
        for (qsizetype i = 0; i < video.frames.size(); ++i) {
            const double inside = meanBrightness(video.frames[i], windowFrame.adjusted(4, 4, -4, -4));
            // Every frame must be black inside the window exactly when it was unread.
            QVERIFY2((inside < 20) == unread, qPrintable(u"frame %1: %2"_s.arg(i).arg(inside)));
        }
    }

    void aSecondStartIsRefused()
    {
        QVERIFY(waitForTask(recorder().startRecording()));
        LogCapture log;
        // The second start fails while the first recording is active.
        QVERIFY(!waitForTask(recorder().startRecording()));
        QVERIFY(!log.linesContaining(u"Screen recording already active or stopping"_s).isEmpty());
        // The refused start leaves the running recording alone.
        QVERIFY(recorder().isRecording());
    }

    void withoutATokenTheChunkWaitsForSignIn()
    {
        // Without a token the chunk cannot be sent, but it still ends and stays on disk.
        f().account.token.reset();
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(f().advanceSeconds(1));
        waitForTask(recorder().stopRecording());
        // chunkUploadEnded is emitted even though no request went out.
        QVERIFY(f().waitForUploads(ended, 1));
        QVERIFY(f().uploads().isEmpty());
        const QString path = ended.first().at(0).toString();
        QVERIFY(QFile::exists(path));

        f().account.token = u"later-token"_s;
        // Called by hand here in the way sign-in would: waiting chunks are sent with the token
        // that now exists.
        recorder().uploadWaitingChunks();
        // The total of two counts the earlier ending without a request plus this one.
        QVERIFY(f().waitForUploads(ended, 2));
        QCOMPARE(f().uploads().size(), 1);
        QCOMPARE(f().uploads().first().header("Authorization"), "Bearer later-token"_ba);
        const QList<FakeBackend::Part> parts = f().uploads().first().parts();
        // start_time is the chunk's own start, not the moment it was finally sent.
        QCOMPARE(parts[1].bytes, "2026-05-01T10:00:00Z"_ba);
        QVERIFY(!QFile::exists(path));
    }

    // Reads are "window id|title then|address read" (empty: none found). A
    // browser window is masked until a reading at its current title found
    // an allowed page.
    void privacyFiltersMaskTheFrames_data()
    {
        QTest::addColumn<QString>("blockedApps");
        QTest::addColumn<QString>("blockedDomains");
        // The frontmost window; browser rows use window id 7, which the reads refer to.
        QTest::addColumn<WindowInfo>("frontmost");
        // An optional window behind the frontmost one with id 8; none for most rows.
        QTest::addColumn<std::optional<WindowInfo>>("behind");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<bool>("windowBlack");
        QTest::addColumn<bool>("behindBlack");
        // True when the frame is masked outside the windows too; rows where the frontmost browser
        // is masked for an address expect the whole frame black, while a blocked app or a masked
        // browser behind blacks out only its own window.
        QTest::addColumn<bool>("restBlack");
        // Whether the readings are older than a page takes to settle.
        QTest::addColumn<bool>("settled");
        const auto chromium = [](const QString &title) { return window(u"Chromium"_s, u"chromium"_s, title); };
        const auto behindChromium = [](const QString &title, const QRect &frame = behindFrame) {
            WindowInfo info = window(u"Chromium"_s, u"chromium"_s, title);
            info.windowId = 8;
            info.frame = frame;
            return std::optional<WindowInfo>(info);
        };
        const WindowInfo notes = window(u"Notes"_s, u"notes"_s);
        const std::optional<WindowInfo> none;
        // Nothing is blocked, so nothing is masked.
        QTest::newRow("nothing blocked") << QString() << QString() << notes << none << QStringList() << false << false << false << true;
        // A blocked app masks only its own window; the rest of the frame stays visible.
        QTest::newRow("blocked app") << u"Notes"_s << QString() << notes << none << QStringList() << true << false << false << true;
        QTest::newRow("browser whose title names a blocked address")
            << QString() << u"secret.example"_s << chromium(u"Plans - secret.example - Chromium"_s) << none
            << QStringList{u"7|Plans - secret.example - Chromium|https://open.example/"_s} << true << false << true << true;
        QTest::newRow("browser whose address the tracker read blocked")
            << QString() << u"secret.example"_s << chromium(u"Plans - Chromium"_s) << none
            << QStringList{u"7|Plans - Chromium|https://secret.example/plans"_s} << true << false << true << true;
        QTest::newRow("browser read on an allowed page")
            << QString() << u"secret.example"_s << chromium(u"News - Chromium"_s) << none
            << QStringList{u"7|News - Chromium|https://open.example/news"_s} << false << false << false << true;
        QTest::newRow("browser not read yet")
            << QString() << u"secret.example"_s << chromium(u"News - Chromium"_s) << none << QStringList() << true
            << false << true << true;
        QTest::newRow("browser whose address could not be read")
            << QString() << u"secret.example"_s << chromium(u"News - Chromium"_s) << none
            << QStringList{u"7|News - Chromium|"_s} << true << false << true << true;
        QTest::newRow("browser whose title changed since its reading")
            << QString() << u"secret.example"_s << chromium(u"Bank - Chromium"_s) << none
            << QStringList{u"7|News - Chromium|https://open.example/news"_s} << true << false << true << true;
        QTest::newRow("browser behind, read on a blocked page")
            << QString() << u"secret.example"_s << notes << behindChromium(u"Bank - Chromium"_s)
            << QStringList{u"8|Bank - Chromium|https://secret.example/"_s} << false << true << false << true;
        QTest::newRow("browser behind, its title changed since its reading")
            << QString() << u"secret.example"_s << notes << behindChromium(u"Bank - Chromium"_s)
            << QStringList{u"8|News - Chromium|https://open.example/"_s} << false << true << false << true;
        // Its part under the window in front stays in the picture.
        QTest::newRow("browser behind, partly under the window in front")
            << QString() << u"secret.example"_s << notes << behindChromium(u"Bank - Chromium"_s, QRect(40, 40, 260, 60))
            << QStringList{u"8|Bank - Chromium|https://secret.example/"_s} << false << true << false << true;
        QTest::newRow("browser behind, read on an allowed page")
            << QString() << u"secret.example"_s << notes << behindChromium(u"News - Chromium"_s)
            << QStringList{u"8|News - Chromium|https://open.example/"_s} << false << false << false << true;
        // A browser draws a page a moment after its title and address say so.
        QTest::newRow("browser read on an allowed page a moment ago")
            << QString() << u"secret.example"_s << chromium(u"News - Chromium"_s) << none
            << QStringList{u"7|News - Chromium|https://open.example/news"_s} << true << false << true << false;
        QTest::newRow("browser back from a blocked page a moment ago")
            << QString() << u"secret.example"_s << chromium(u"News - Chromium"_s) << none
            << QStringList{u"7|Bank - Chromium|https://secret.example/"_s, u"7|News - Chromium|https://open.example/news"_s}
            << true << false << true << false;
    }

    void privacyFiltersMaskTheFrames()
    {
        QFETCH(QString, blockedApps);
        QFETCH(QString, blockedDomains);
        QFETCH(WindowInfo, frontmost);
        QFETCH(std::optional<WindowInfo>, behind);
        QFETCH(QStringList, reads);
        QFETCH(bool, windowBlack);
        QFETCH(bool, behindBlack);
        QFETCH(bool, restBlack);
        QFETCH(bool, settled);
        f().appFilter->setCustomBlockedAppsText(blockedApps);
        f().appFilter->updateBlockedAppsFromText();
        f().domainFilter->setCustomBlockedDomainsText(blockedDomains);
        f().domainFilter->updateBlockedDomainsFromText();
        m_windows->activate(frontmost);
        if (behind)
            m_windows->behind = {*behind};
        for (const QString &read : reads) {
            // Each read is "window id|title then|address read", split into exactly three fields.
            const QStringList fields = read.split(u'|');
            // An empty address field is recorded as no address.
            f().browserAddresses.record(fields[0].toUInt(), fields[1],
                                        fields[2].isEmpty() ? std::nullopt : std::optional<QString>(fields[2]));
        }
        if (settled)
            f().timers.advance(BrowserWindowAddresses::settleTime);
        Mp4Contents video;
        recordSeconds(video);
        // A failed check inside recordSeconds returns only from that helper, so the test must stop
        // here itself.
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(video.error.isEmpty(), qPrintable(video.error));
        QVERIFY(!video.frames.isEmpty());
        for (const QImage &frame : video.frames) {
            const double inside = meanBrightness(frame, windowFrame.adjusted(4, 4, -4, -4));
            const double behindIt = meanBrightness(frame, behindFrame.adjusted(4, 4, -4, -4));
            // A sample from (200,150) to (299,229), below both windows and inside the 320 by 240
            // screen, which shows whether the rest of the frame was masked.
            const double outside = meanBrightness(frame, QRect(200, 150, 100, 80));
            QVERIFY2((inside < 20) == windowBlack, qPrintable(QString::number(inside)));
            // The behind sample is black when the browser behind is masked or when the whole frame
            // is masked.
            QVERIFY2((behindIt < 20) == (behindBlack || restBlack), qPrintable(QString::number(behindIt)));
            QVERIFY2((outside < 20) == restBlack, qPrintable(QString::number(outside)));
        }
    }

    // A tab switch while a frame is grabbed: the mask judged after the grab
    // covers it, and the frame before it, so not one frame shows the new
    // page unmasked.
    void aTitleChangeDuringTheGrabIsMasked()
    {
        f().domainFilter->setCustomBlockedDomainsText(u"secret.example"_s);
        f().domainFilter->updateBlockedDomainsFromText();
        m_windows->activate(window(u"Chromium"_s, u"chromium"_s, u"News - Chromium"_s));
        // The reading matches the current title with an allowed address, so before the title
        // changes nothing is masked.
        f().browserAddresses.record(7, u"News - Chromium"_s, u"https://open.example/"_s);
        // The title changes as the display is read for the second frame (the
        // first read sizes the chunk), as a browser's would. The recorder
        // reads the window list only before and after a grab.
        m_capture->onScreenCapture = [this](int capture) {
            if (capture == 3)
                m_windows->active->title = u"Bank - Chromium"_s;
        };
        Mp4Contents video;
        recordSeconds(video);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(video.error.isEmpty(), qPrintable(video.error));
        // The frame grabbed with it is masked, and so is the one before: a
        // page may show a moment before its title says so. (The table above
        // shows the same page unmasked when nothing changes.)
        QVERIFY(video.frames.size() >= 2);
        for (qsizetype i = 0; i < video.frames.size(); ++i)
            QVERIFY2(meanBrightness(video.frames[i], QRect(200, 150, 100, 80)) < 20, qPrintable(QString::number(i)));
    }

    // The disk fills while a chunk is written, so its trailer is lost: the
    // unplayable file is deleted, never sent, and the next chunk goes out.
    void aChunkThatDidNotFinishIsDeletedUnsent()
    {
        const QString folder = recorder().chunkFolder();
        // A 256 KiB file system over the chunk folder makes the disk fill quickly; mounting needs
        // root, so elsewhere the test is skipped.
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700")
            != 0)
            QSKIP("cannot mount a small file system here (needs root)");
        // The unmount runs however the test ends; MNT_DETACH lets it succeed even while files in
        // the folder are still open.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
        // Noise: frames too large to fit in what the file has taken already.
        QRandomGenerator noise(5);
        for (int y = 0; y < m_capture->screen.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_capture->screen.scanLine(y));
            for (int x = 0; x < m_capture->screen.width(); ++x)
                line[x] = noise.generate() | 0xff000000u;
        }
        LogCapture log;
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        // The chunk file is opened before the filler takes the remaining room.
        QVERIFY(waitForTask(recorder().startRecording()));

        // Whatever room is left goes to another file.
        QFile filler(folder + u"/filler"_s);
        // Unbuffered so each write reaches the file system and the loop ends at the first short
        // write.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Writes until the file system has no room left.
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        QVERIFY(f().advanceSeconds(1));
        waitForTask(recorder().stopRecording());
        // The chunk's trailer cannot be written, which the recorder logs.
        QVERIFY(!log.linesContaining(u"Screen chunk finalization failed"_s).isEmpty());
        // The unplayable chunk is deleted rather than left to be sent.
        QCOMPARE(QDir(folder).entryList({u"screen_*"_s}, QDir::Files), QStringList());

        // Room again: the next chunk is whole, and the only one the store gets.
        QVERIFY(QFile::remove(filler.fileName()));
        // With room again, a new recording starts normally.
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(f().advanceSeconds(1));
        waitForTask(recorder().stopRecording());
        QVERIFY(f().waitForUploads(ended, 1));
        QCOMPARE(ended.first().at(1).toInt(), 200);
        QTRY_COMPARE(QDir(folder).entryList({u"screen_*"_s}, QDir::Files), QStringList());
        // The spy was there from the first start, so a count of one shows the failed chunk never
        // produced chunkUploadEnded.
        QCOMPARE(ended.size(), 1);
        const QList<FakeBackend::Request> uploads = f().uploads();
        QCOMPARE(uploads.size(), 1);
        // The only chunk sent starts one second after the first one, at the second start.
        QCOMPARE(uploads.first().parts()[1].bytes, "2026-05-01T10:00:01Z"_ba);
        const QList<FakeBackend::Part> parts = uploads.first().parts();
        QTemporaryDir read;
        QFile sent(read.filePath(u"sent.mp4"_s));
        QVERIFY(sent.open(QIODevice::WriteOnly));
        sent.write(parts[0].bytes);
        sent.close();
        const Mp4Contents video = Mp4Contents::read(sent.fileName());
        // The sent chunk must open as a valid MP4.
        QVERIFY2(video.error.isEmpty(), qPrintable(video.error));
    }

    void permissionAlerts_data()
    {
        // An invalid QVariant leaves the key unset, the case where permission was never asked for.
        QTest::addColumn<QVariant>("everRequested");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        // Never asked before: the alert sends the user to the system settings.
        QTest::newRow("denied") << QVariant() << u"Screen Recording Permission Required"_s
                                << QStringList{u"Open System Settings"_s, u"Cancel"_s};
        // Asked before: the alert asks for a relaunch instead.
        QTest::newRow("relaunch") << QVariant(true) << u"Relaunch Required"_s
                                  << QStringList{u"Relaunch Now"_s, u"Later"_s};
    }

    void permissionAlerts()
    {
        QFETCH(QVariant, everRequested);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QTemporaryDir settings;
        // The settings go to an INI file in a temporary folder, so the test does not touch the
        // user's real settings.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        if (everRequested.isValid())
            QSettings().setValue(PermissionCenter::keyScreenEverRequested, everRequested);
        // An unreadable display is how the fake reports that screen recording is not allowed.
        m_capture->readable = false;
        // The alert is answered with its first button.
        f().alerts.answerWith(0);
        LogCapture log;

        // The start fails and no recording begins.
        QVERIFY(!waitForTask(recorder().startRecording()));
        QVERIFY(!recorder().isRecording());
        QCOMPARE(f().alerts.shown.size(), 1);
        QCOMPARE(f().alerts.shown.first().title, title);
        QCOMPARE(f().alerts.shown.first().buttons, buttons);
        if (everRequested.isValid()) {
            QCOMPARE(f().alerts.shown.first().message,
                     u"Screen recording permission has been granted, but Kestrin needs to be relaunched for it to take effect."_s);
            // The first button is "Relaunch Now", so one relaunch follows; it may come after the
            // start returns.
            QTRY_COMPARE(f().relaunches, 1);
        } else {
            QCOMPARE(f().alerts.shown.first().message,
                     u"Kestrin needs permission to record your screen. Please enable it in System Settings > Privacy & Security > Screen Recording."_s);
            // The denial is logged.
            QVERIFY(!log.linesContaining(u"Screen recording permission denied by user"_s).isEmpty());
        }
        // A failed start must leave no chunk file.
        QVERIFY(f().chunkFiles().isEmpty());
        // Empties the temporary settings so the key does not carry over to the next data row.
        QSettings().clear();
    }
};

// Builds the test application's main function.
QTEST_MAIN(ScreenRecorderTests)
#include "ScreenRecorderTests.moc"
