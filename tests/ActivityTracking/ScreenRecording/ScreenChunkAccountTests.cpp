#include "RecorderFixture.h"
#include "../Fakes/FakeWindowCapture.h"
#include "../Fakes/FakeWindowList.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include "ActivityTracking/ScreenRecording/ScreenChunkFolder.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// The names of the chunks the store was sent.
QStringList sentNames(const QList<FakeBackend::Request> &uploads)
{
    QStringList names;
    for (const FakeBackend::Request &request : uploads)
        names.append(request.part(u"audio_file"_s).fileName);
    return names;
}

QString chunkOf(const QString &userId)
{
    return u"screen_"_s + ScreenChunkFolder::ownerKey(userId) + u'_';
}

} // namespace

// Whose a screen chunk is: it goes under the account signed in when it was
// recorded, or to nobody; it leaves with that account's sign-out; and what
// the store has is not sent twice.
class ScreenChunkAccountTests : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RecorderFixture> m_fixture;
    std::shared_ptr<FakeWindowCapture> m_capture;

    RecorderFixture &f() { return *m_fixture; }
    ScreenRecorder &recorder() { return *m_fixture->recorder; }

    void signInAs(const QString &userId)
    {
        f().account.userId = userId;
        f().account.token = u"token-"_s + userId;
    }

    // Records one second and stops; the path of the chunk, once its upload ended.
    QString recordOneChunk(QSignalSpy &ended)
    {
        const qsizetype before = ended.size();
        if (!waitForTask(recorder().startRecording()) || !f().advanceSeconds(1))
            return {};
        waitForTask(recorder().stopRecording());
        if (!QTest::qWaitFor([&] { return ended.size() > before; }, 30'000))
            return {};
        return ended.at(before).at(0).toString();
    }

private Q_SLOTS:
    void init()
    {
        m_capture = std::make_shared<FakeWindowCapture>();
        QImage screen(QSize(160, 120), QImage::Format_RGB32);
        screen.fill(Qt::darkCyan);
        m_capture->screen = screen;
        m_fixture = std::make_unique<RecorderFixture>();
        const QString missing = m_fixture->start(m_capture, std::make_shared<FakeWindowList>());
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        signInAs(u"user-a"_s);
    }

    void cleanup() { m_fixture.reset(); }

    // A records a chunk the store cannot take yet; B signs in and records.
    // Nothing B's session sends carries A's chunk, which goes when A is back.
    void twoAccountsInTurn()
    {
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        f().backend.on("POST", RecorderFixture::uploadPath, FakeBackend::Reply::text(503, "busy"));
        const QString chunkA = recordOneChunk(ended);
        QVERIFY(QFileInfo(chunkA).fileName().startsWith(chunkOf(u"user-a"_s)));
        QVERIFY(QFile::exists(chunkA));

        signInAs(u"user-b"_s);
        f().backend.on("POST", RecorderFixture::uploadPath, FakeBackend::Reply::json(200, "{}"));
        f().backend.clearRequests();
        const QString chunkB = recordOneChunk(ended);
        recorder().uploadWaitingChunks();
        QTRY_VERIFY(!QFile::exists(chunkB));
        QTest::qWait(200);
        QCOMPARE(sentNames(f().uploads()), QStringList{QFileInfo(chunkB).fileName()});
        for (const FakeBackend::Request &request : f().backend.requests())
            QCOMPARE(request.header("Authorization"), "Bearer token-user-b"_ba);
        QVERIFY(QFile::exists(chunkA));

        // A signs in just as the chunk is handed over, and B a moment later:
        // the core sees the token is B's and sends nothing.
        signInAs(u"user-a"_s);
        f().beforeUpload = [this] { signInAs(u"user-b"_s); };
        const qsizetype endedBefore = ended.size();
        recorder().uploadWaitingChunks();
        QTRY_VERIFY(ended.size() > endedBefore);
        QCOMPARE(f().uploads().size(), 1);
        QVERIFY(QFile::exists(chunkA));

        f().beforeUpload = {};
        signInAs(u"user-a"_s);
        recorder().uploadWaitingChunks();
        QTRY_VERIFY(!QFile::exists(chunkA));
        QCOMPARE(f().uploads().size(), 2);
        QCOMPARE(f().uploads().last().header("Authorization"), "Bearer token-user-a"_ba);
        QCOMPARE(f().uploads().last().part(u"audio_file"_s).fileName, QFileInfo(chunkA).fileName());
    }

    // Signing out takes the account's chunks along, sent or not; another
    // account's stay.
    void signingOutDeletesTheAccountsChunks()
    {
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        f().backend.on("POST", RecorderFixture::uploadPath, FakeBackend::Reply::text(500, "down"));
        const QString otherAccounts =
            recorder().chunkFolder() + u'/' + chunkOf(u"user-b"_s) + u"0AB3C2D1-0000-0000-0000-000000000001.mp4"_s;
        QVERIFY(TestFiles::writeFile(otherAccounts, "b's", 0600));
        QSignalSpy rotated(&recorder(), &ScreenRecorder::rotationEnded);
        QVERIFY(waitForTask(recorder().startRecording()));
        QVERIFY(f().advanceSeconds(2));
        QTRY_COMPARE(rotated.size(), 2);
        QVERIFY(f().advanceSeconds(1));
        waitForTask(recorder().stopRecording());
        QVERIFY(f().waitForUploads(ended, 2));
        QCOMPARE(f().chunkFiles().filter(chunkOf(u"user-a"_s)).size(), 2);

        waitForTask(recorder().deleteChunksOf(u"user-a"_s));
        QCOMPARE(f().chunkFiles(), QStringList{QFileInfo(otherAccounts).fileName()});
    }

    // A chunk that names no account goes to nobody: deleted, never sent.
    void chunksOfNoAccountAreDeletedUnsent_data()
    {
        QTest::addColumn<bool>("leftByAnEarlierVersion");
        QTest::newRow("left by an earlier version") << true;
        QTest::newRow("recorded while nobody was signed in") << false;
    }

    void chunksOfNoAccountAreDeletedUnsent()
    {
        QFETCH(bool, leftByAnEarlierVersion);
        const QString earlier = recorder().chunkFolder() + u"/screen_0AB3C2D1-0000-0000-0000-000000000002.mp4"_s;
        if (leftByAnEarlierVersion) {
            QVERIFY(TestFiles::writeFile(earlier, "old", 0600));
        } else {
            f().account.token.reset();
            f().account.userId.reset();
        }
        LogCapture log;
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        const QString recorded = recordOneChunk(ended);
        QVERIFY(!recorded.isEmpty());
        QCOMPARE(ScreenChunkFolder::ownerOf(recorded).isEmpty(), !leftByAnEarlierVersion);
        QTRY_COMPARE(f().chunkFiles(), QStringList());
        QTRY_VERIFY(!log.messages(Logger::Level::Warning, Logger::Category::System)
                         .filter(u"recorded for no account"_s)
                         .isEmpty());
        QVERIFY(!sentNames(f().uploads()).contains(QFileInfo(earlier).fileName()));
        if (!leftByAnEarlierVersion)
            QVERIFY(f().uploads().isEmpty());
    }

    // What the store answered 201 to it has: deleted, and not sent again
    // by the next run over the same folder.
    void aChunkAlreadyStoredIsNotSentAgain()
    {
        f().backend.on("POST", RecorderFixture::uploadPath, FakeBackend::Reply::json(201, R"({"success":true})"));
        LogCapture log;
        QSignalSpy ended(&recorder(), &ScreenRecorder::chunkUploadEnded);
        const QString stored = recordOneChunk(ended);
        QCOMPARE(ended.first().at(1).toInt(), 201);
        QVERIFY(!QFile::exists(stored));
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::System, u"Screen chunk already stored"_s), 1);
        QVERIFY(log.linesContaining(u"Screen chunk upload failed"_s).isEmpty());

        f().remake();
        QSignalSpy endedAgain(&recorder(), &ScreenRecorder::chunkUploadEnded);
        recordOneChunk(endedAgain);
        recorder().uploadWaitingChunks();
        QTest::qWait(200);
        QCOMPARE(sentNames(f().uploads()).count(QFileInfo(stored).fileName()), 1);
        QCOMPARE(f().uploads().size(), 2);
    }
};

QTEST_MAIN(ScreenChunkAccountTests)
#include "ScreenChunkAccountTests.moc"
