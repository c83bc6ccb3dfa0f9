#include "ActivityTracking/ScreenRecording/ScreenChunkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

// A chunk file of `size` bytes last changed `ageSeconds` before `now`.
QString writeChunk(const QString &path, qint64 size, qint64 ageSeconds)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    const time_t when = time_t(now.toSecsSinceEpoch() - ageSeconds);
    const utimbuf times{when, when};
    ::utime(QFile::encodeName(path).constData(), &times);
    return path;
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

class ScreenChunkFolderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void madePrivateInTheTemporaryFolder()
    {
        QTemporaryDir temp;
        QTemporaryDir cache;
        const std::optional<QString> folder = ScreenChunkFolder::prepare(temp.path(), cache.path());
        QCOMPARE(folder, temp.path() + u"/Kestrin/ScreenRecording"_s);
        QCOMPARE(modeOf(temp.path() + u"/Kestrin"_s), mode_t(0700));
        QCOMPARE(modeOf(*folder), mode_t(0700));
    }

    void theCacheWhenTheTemporaryFolderIsNotOurs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to others") << u"open"_s;
        QTest::newRow("a link") << u"link"_s;
        QTest::newRow("a file") << u"file"_s;
    }

    void theCacheWhenTheTemporaryFolderIsNotOurs()
    {
        QFETCH(QString, kind);
        QTemporaryDir temp;
        QTemporaryDir cache;
        QTemporaryDir elsewhere;
        const QString kestrin = temp.path() + u"/Kestrin"_s;
        if (kind == u"open"_s) {
            QVERIFY(QDir().mkdir(kestrin));
            QVERIFY(::chmod(QFile::encodeName(kestrin).constData(), 0755) == 0);
        } else if (kind == u"link"_s) {
            QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700) == 0);
            QVERIFY(QFile::link(elsewhere.path(), kestrin));
        } else {
            writeChunk(kestrin, 1, 0);
        }
        const std::optional<QString> folder = ScreenChunkFolder::prepare(temp.path(), cache.path());
        QCOMPARE(folder, cache.path() + u"/Kestrin/ScreenRecording"_s);
        QCOMPARE(modeOf(*folder), mode_t(0700));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void pruneRemovesLeftoversOnly()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString fresh = writeChunk(folder + u"/screen_A.mp4"_s, 10, 60);
        const QString unfinished = writeChunk(folder + u"/screen_B.mp4.part"_s, 10, 60);
        const QString old = writeChunk(folder + u"/screen_C.mp4"_s, 10, ScreenChunkFolder::maxAgeSeconds + 60);
        const QString other = writeChunk(folder + u"/notes.txt"_s, 10, ScreenChunkFolder::maxAgeSeconds + 60);
        QTemporaryDir outside;
        const QString target = writeChunk(outside.filePath(u"screen_D.mp4"_s), 10, ScreenChunkFolder::maxAgeSeconds + 60);
        QVERIFY(QFile::link(target, folder + u"/screen_E.mp4"_s));

        const ScreenChunkFolder::Pruned pruned = ScreenChunkFolder::prune(folder, now, true);
        QCOMPARE(pruned.unfinished, 1);
        QCOMPARE(pruned.expired, 1);
        QCOMPARE(pruned.overSize, 0);
        QVERIFY(QFile::exists(fresh));
        QVERIFY(!QFile::exists(unfinished));
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(other));
        QVERIFY(QFile::exists(target));
        QVERIFY(QFileInfo(folder + u"/screen_E.mp4"_s).isSymLink());
        QCOMPARE(ScreenChunkFolder::finishedChunks(folder).size(), 1);
    }

    void pruneKeepsTheFolderUnderItsSize()
    {
        QTemporaryDir dir;
        const qint64 third = ScreenChunkFolder::maxTotalBytes / 3 + 1;
        const QString oldest = writeChunk(dir.filePath(u"screen_1.mp4"_s), third, 300);
        const QString middle = writeChunk(dir.filePath(u"screen_2.mp4"_s), third, 200);
        const QString newer = writeChunk(dir.filePath(u"screen_3.mp4"_s), third, 100);
        const QString newest = writeChunk(dir.filePath(u"screen_4.mp4"_s), third, 0);

        const ScreenChunkFolder::Pruned pruned = ScreenChunkFolder::prune(dir.path(), now, true, {oldest});
        QCOMPARE(pruned.overSize, 2);
        QVERIFY(QFile::exists(oldest));
        QVERIFY(!QFile::exists(middle));
        QVERIFY(!QFile::exists(newer));
        QVERIFY(QFile::exists(newest));
    }

    void aChunkBeingWrittenIsNeverPruned()
    {
        QTemporaryDir dir;
        const qint64 half = ScreenChunkFolder::maxTotalBytes / 2 + 1;
        const QString writing = writeChunk(dir.filePath(u"screen_1.mp4.part"_s), half, ScreenChunkFolder::maxAgeSeconds + 60);
        const QString waiting = writeChunk(dir.filePath(u"screen_2.mp4"_s), half, 0);
        const ScreenChunkFolder::Pruned pruned = ScreenChunkFolder::prune(dir.path(), now, false);
        QCOMPARE(pruned.unfinished, 0);
        QCOMPARE(pruned.expired, 0);
        QCOMPARE(pruned.overSize, 1);
        QVERIFY(QFile::exists(writing));
        QVERIFY(!QFile::exists(waiting));
    }

    // A chunk's name keeps its account only as hex digits, whatever the id holds.
    void finishedNames_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("ownerPattern");
        QTest::newRow("an account") << u"4f6c2a9e-0c1d-4e5f-8a9b-0c1d2e3f4a5b"_s << u"[0-9a-f]{32}_"_s;
        QTest::newRow("an id that looks like a path") << u"../../x/y"_s << u"[0-9a-f]{32}_"_s;
        QTest::newRow("no account") << QString() << QString();
    }

    void finishedNames()
    {
        QFETCH(QString, userId);
        QFETCH(QString, ownerPattern);
        const QString owner = ScreenChunkFolder::ownerKey(userId);
        const QString path = ScreenChunkFolder::newChunkPath(u"/f"_s, owner);
        QVERIFY2(QRegularExpression(u"^/f/screen_"_s + ownerPattern
                                    + u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4\\.part$"_s)
                     .match(path)
                     .hasMatch(),
                 qPrintable(path));
        QCOMPARE(ScreenChunkFolder::finishedPath(path), path.chopped(5));
        QCOMPARE(ScreenChunkFolder::ownerOf(ScreenChunkFolder::finishedPath(path)), owner);
    }
};

QTEST_GUILESS_MAIN(ScreenChunkFolderTests)
#include "ScreenChunkFolderTests.moc"
