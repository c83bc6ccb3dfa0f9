/*
 * Tests PrivateFolder::make, which returns no value on success and a message on failure. The
 * folder must end at mode 0700, whether it was missing, open to all or already private. A link or
 * a file in its place must be refused.
 */
#include "Foundation/System/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// lstat describes a link itself rather than its target; if it fails, the zeroed struct gives 0.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

} // namespace

class PrivateFolderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // New, and left open to others by an earlier run: owner only either way.
    void folderIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("mode");
        // The mode of the new row is unused; the parents a and b are missing too and must be
        // created.
        QTest::newRow("new, below missing folders") << false << 0;
        QTest::newRow("open to everyone") << true << 0777;
        QTest::newRow("already private") << true << 0700;
    }
    void folderIsOwnerOnly()
    {
        QFETCH(bool, exists);
        QFETCH(int, mode);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("a/b/Meetings"));
        if (exists) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        }
        // With the mask cleared, a result of 0700 must come from make itself, not from the process
        // mask narrowing a wider request.
        const mode_t previousMask = ::umask(0); // the widest a process could ask for
        const std::optional<QString> failure = PrivateFolder::make(folder);
        ::umask(previousMask);
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(modeOf(folder), mode_t(0700));
    }

    // Something other than a folder in its place is reported, not used.
    void somethingElseInItsPlaceIsRefused_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link to another folder") << true;
        QTest::newRow("a file") << false;
    }
    void somethingElseInItsPlaceIsRefused()
    {
        QFETCH(bool, link);
        QTemporaryDir root;
        const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // The target gets a known 0755 so the last check can show that make did not tighten it
        // through the link.
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
        const QString folder = root.filePath(QStringLiteral("Meetings"));
        if (link) {
            QVERIFY(QFile::link(elsewhere, folder));
        } else {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const std::optional<QString> failure = PrivateFolder::make(folder);
        QVERIFY(failure);
        // A link counts as not a folder even though it points to one.
        QVERIFY(failure->contains(QStringLiteral("not a folder")));
        QCOMPARE(modeOf(elsewhere), mode_t(0755)); // the link's target is left alone
    }
};

QTEST_GUILESS_MAIN(PrivateFolderTests)
#include "PrivateFolderTests.moc"
