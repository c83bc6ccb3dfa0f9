/*
 * Checks DataFolder::makePrivate against a path below a fresh temporary root. Each test builds the
 * situation at folder(), calls makePrivate and reads the permission bits back with modeOf. An
 * empty optional means success; a filled one is the message, which must name both the reason and
 * the path. A missing folder must be created at 0700, and an open one narrowed to 0700 with its
 * contents kept. A plain file, or a folder owned by another user, must be refused and left
 * unchanged.
 */
#include "Foundation/System/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Returns the permission, setuid, setgid and sticky bits of path, or -1 when stat fails, so a
// missing path never compares equal to 0700.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

// The data folder is private before anything is kept in it.
class DataFolderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void missingFolderIsMadePrivate();
    void folderOthersMayEnterIsTightened_data();
    void folderOthersMayEnterIsTightened();
    void unusableFolderIsRefused_data();
    void unusableFolderIsRefused();

private:
    // Nested path below the temporary root; none of its parent folders exists until a test makes
    // them.
    QString folder() const { return m_root->path() + u"/share/Kestrin/Kestrin"_s; }

    std::unique_ptr<QTemporaryDir> m_root;
};

void DataFolderTests::init()
{
    // init runs before every test function and data row, so each row starts from a new, empty root
    // that replaces the previous one.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

void DataFolderTests::missingFolderIsMadePrivate()
{
    QCOMPARE(DataFolder::makePrivate(folder()), std::optional<QString>());
    QCOMPARE(modeOf(folder()), 0700);
}

void DataFolderTests::folderOthersMayEnterIsTightened_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("group and others write") << 0777;
    QTest::newRow("group writes") << 0770;
    QTest::newRow("others read") << 0705;
    // Because modeOf keeps the sticky bit, this row also checks that makePrivate clears it.
    QTest::newRow("sticky, others write") << 01777;
}

void DataFolderTests::folderOthersMayEnterIsTightened()
{
    QFETCH(int, mode);
    QVERIFY(QDir().mkpath(folder()));
    QCOMPARE(::chmod(QFile::encodeName(folder()).constData(), mode_t(mode)), 0);
    QFile kept(folder() + u"/kept"_s);
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();

    QCOMPARE(DataFolder::makePrivate(folder()), std::optional<QString>());

    QCOMPARE(modeOf(folder()), 0700);
    // What it held stays.
    QVERIFY(QFile::exists(folder() + u"/kept"_s));
}

void DataFolderTests::unusableFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file") << u"file"_s << u"is not a folder"_s;
    QTest::newRow("another user's folder") << u"foreign"_s << u"belongs to another user"_s;
}

void DataFolderTests::unusableFolderIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Only the parent is made, so the tested path itself can become either a file or a folder
    // below.
    QVERIFY(QDir().mkpath(QFileInfo(folder()).absolutePath()));
    if (kind == u"file"_s) {
        QFile file(folder());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // Handing a folder to another user needs root, so the foreign row is skipped otherwise.
        if (::getuid() != 0)
            QSKIP("only root can give a folder to another user");
        QVERIFY(QDir().mkpath(folder()));
        QCOMPARE(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
        // Gives the folder to uid and gid 65534, so it no longer belongs to the user running the
        // test.
        QCOMPARE(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
    }

    const std::optional<QString> problem = DataFolder::makePrivate(folder());

    QVERIFY(problem.has_value());
    QVERIFY2(problem->contains(reason) && problem->contains(folder()), qPrintable(*problem));
    // Nothing of it was changed.
    if (kind == u"foreign"_s)
        QCOMPARE(modeOf(folder()), 0777);
}

QTEST_GUILESS_MAIN(DataFolderTests)
#include "DataFolderTests.moc"
