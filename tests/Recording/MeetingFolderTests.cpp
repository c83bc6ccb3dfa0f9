/*
 * Exercises MeetingFolder's static helpers on temporary folders. It covers turning a folder name
 * into a display title, creating one folder per start time with a numeric suffix for repeats
 * within a minute, keeping the root and folders private, and writing and reading files atomically
 * without following symbolic links. Each test works in its own QTemporaryDir and checks permission
 * bits through modeOf.
 */
#include "Recording/MeetingFolder.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Uses lstat so that a symbolic link reports its own mode rather than its target's. Only the
// permission bits are kept, and a failed call returns -1, which can never equal an expected mode.
int modeOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 0777);
}

} // namespace

class MeetingFolderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Month abbreviations in titles depend on the locale, so it is fixed to make "Dec" and "Jan"
    // predictable.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void formatMeetingTitle_data();
    void formatMeetingTitle();
    void sameMinuteFoldersAreNumbered();
    void rootAndFoldersArePrivate();
    void atomicWriteReplacesAPrivateFile();
    void atomicWriteNeverWritesThroughALink();
};

void MeetingFolderTests::formatMeetingTitle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("afternoon") << u"2026-12-12_16-30"_s << u"Dec 12, 16:30"_s;
    QTest::newRow("no leading zeros in the day") << u"2026-01-05_09-05"_s << u"Jan 5, 09:05"_s;
    // A numeric suffix after the minute is dropped, so repeat folders share the title of the
    // minute's first folder.
    QTest::newRow("a same-minute folder") << u"2026-12-12_16-30_2"_s << u"Dec 12, 16:30"_s;
    QTest::newRow("not a folder name") << u"Team sync"_s << u"Team sync"_s;
    // A name shaped like a folder name but holding no valid date or time is returned unchanged.
    QTest::newRow("no such date") << u"2026-13-40_25-61"_s << u"2026-13-40_25-61"_s;
}

void MeetingFolderTests::formatMeetingTitle()
{
    QFETCH(QString, name);
    QTEST(MeetingFolder::formatMeetingTitle(name), "title");
}

void MeetingFolderTests::sameMinuteFoldersAreNumbered()
{
    QTemporaryDir home;
    const QString root = QDir(home.path()).filePath(u"Kestrin/Meetings"_s);
    // The start is five seconds into the minute, so adding 0 to 2 seconds keeps all three starts
    // in the same minute and forces the suffixes 2 and 3.
    const QDateTime start(QDate(2026, 12, 12), QTime(16, 30, 5));
    QStringList names;
    for (int second = 0; second < 3; ++second) {
        const std::optional<QString> folder = MeetingFolder::create(root, start.addSecs(second));
        QVERIFY(folder);
        names.append(QFileInfo(*folder).fileName());
    }
    QCOMPARE(names, (QStringList{u"2026-12-12_16-30"_s, u"2026-12-12_16-30_2"_s, u"2026-12-12_16-30_3"_s}));
    // The next minute starts again without a number.
    QCOMPARE(QFileInfo(*MeetingFolder::create(root, start.addSecs(60))).fileName(), u"2026-12-12_16-31"_s);
}

void MeetingFolderTests::rootAndFoldersArePrivate()
{
    QTemporaryDir home;
    const QString root = QDir(home.path()).filePath(u"Kestrin/Meetings"_s);
    QVERIFY(QDir().mkpath(root));
    // The root already exists with other permissions, so the 0700 checks show that create tightens
    // an existing root as well as making the new folder private.
    QVERIFY(QFile::setPermissions(root, QFileDevice::Permissions(0x7755)));
    const std::optional<QString> folder = MeetingFolder::create(root, QDateTime::currentDateTime());
    QVERIFY(folder);
    QCOMPARE(modeOf(root), 0700);
    QCOMPARE(modeOf(*folder), 0700);
}

void MeetingFolderTests::atomicWriteReplacesAPrivateFile()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(u"metadata.json"_s);
    // The file already exists with mode 0644. The write replaces it, and the result must be 0600,
    // so the old mode does not carry over.
    QVERIFY(TestFiles::writeFile(path, "old", 0644));
    QCOMPARE(MeetingFolder::writeAtomically(path, "{\"status\":\"recording\"}"), std::nullopt);
    QCOMPARE(TestFiles::readFile(path), QByteArray("{\"status\":\"recording\"}"));
    QCOMPARE(modeOf(path), 0600);
    // No temporary file is left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"metadata.json"_s});
}

void MeetingFolderTests::atomicWriteNeverWritesThroughALink()
{
    QTemporaryDir folder;
    const QString target = QDir(folder.path()).filePath(u"elsewhere.txt"_s);
    QVERIFY(TestFiles::writeFile(target, "theirs"));
    const QString link = QDir(folder.path()).filePath(u"transcript.txt"_s);
    QVERIFY(QFile::link(target, link));
    // The write replaces the link itself with a regular file and leaves the target's contents
    // untouched.
    QCOMPARE(MeetingFolder::writeAtomically(link, "ours"), std::nullopt);
    QCOMPARE(TestFiles::readFile(target), QByteArray("theirs"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(MeetingFolder::readText(link), std::optional<QString>(u"ours"_s));
    // Reading never follows one either.
    QVERIFY(QFile::link(target, link + u".2"_s));
    QCOMPARE(MeetingFolder::readText(link + u".2"_s), std::nullopt);
}

QTEST_GUILESS_MAIN(MeetingFolderTests)
#include "MeetingFolderTests.moc"
