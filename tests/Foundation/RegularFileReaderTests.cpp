/*
 * Tests RegularFileReader::open, which takes a path and a byte limit. It returns a reader that is
 * either open with the file's size, or closed with a Problem saying why. initTestCase builds one
 * shared folder with every file and link the rows use. Each row opens one name, checks the problem
 * and size, then reads the content back with readAt. Further tests check that reads stay within
 * the size at open time and that a move hands over the open file.
 */
#include "Foundation/Files/RegularFileReader.h"

#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using Problem = RegularFileReader::Problem;

// Lets Problem travel through QTest data columns.
Q_DECLARE_METATYPE(RegularFileReader::Problem)

namespace {

// A small limit, so a file at the limit and one a byte over it are cheap to make.
constexpr qint64 kLimit = 1000;

} // namespace

class RegularFileReaderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        QVERIFY(TestFiles::writeFile(dir.filePath(u"photo.png"_s), "picture bytes"));
        QVERIFY(TestFiles::writeFile(dir.filePath(u"empty.png"_s), {}));
        QVERIFY(TestFiles::writeFile(dir.filePath(u"limit.png"_s), QByteArray(kLimit, 'x')));
        // Sparse: over the limit without costing the disk anything.
        QFile big(dir.filePath(u"big.png"_s));
        // resize extends the empty file with a hole, giving kLimit + 1 bytes that read as zero.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(kLimit + 1));
        QVERIFY(dir.mkdir(u"folder.png"_s));
        // An ordinary open of a FIFO waits for a writer, so opening this one must still return at
        // once.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(u"fifo.png"_s)).constData(), 0600), 0);
        QVERIFY(QFile::link(u"photo.png"_s, dir.filePath(u"relative-link.png"_s)));
        QVERIFY(QFile::link(dir.filePath(u"photo.png"_s), dir.filePath(u"absolute-link.png"_s)));
        // A second-level link; the rows expect it refused, so a link is followed one step only.
        QVERIFY(QFile::link(u"relative-link.png"_s, dir.filePath(u"link-to-link.png"_s)));
        // An absolute link to a device file.
        QVERIFY(QFile::link(u"/dev/zero"_s, dir.filePath(u"zero.png"_s)));
        QVERIFY(QFile::link(u"fifo.png"_s, dir.filePath(u"fifo-link.png"_s)));
        QVERIFY(QFile::link(u"big.png"_s, dir.filePath(u"big-link.png"_s)));
        // Its target is never created, so this link dangles.
        QVERIFY(QFile::link(u"nowhere.png"_s, dir.filePath(u"dangling.png"_s)));
    }

    void opensOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Problem>("problem");
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("regular file") << u"photo.png"_s << Problem::none << QByteArray("picture bytes");
        QTest::newRow("empty file") << u"empty.png"_s << Problem::none << QByteArray();
        QTest::newRow("at the limit") << u"limit.png"_s << Problem::none << QByteArray(kLimit, 'x');
        QTest::newRow("relative link") << u"relative-link.png"_s << Problem::none << QByteArray("picture bytes");
        QTest::newRow("absolute link") << u"absolute-link.png"_s << Problem::none << QByteArray("picture bytes");
        // A size over the limit gives tooLarge, through a link too.
        QTest::newRow("over the limit") << u"big.png"_s << Problem::tooLarge << QByteArray();
        QTest::newRow("link over the limit") << u"big-link.png"_s << Problem::tooLarge << QByteArray();
        QTest::newRow("fifo") << u"fifo.png"_s << Problem::notRegularFile << QByteArray();
        QTest::newRow("link to a fifo") << u"fifo-link.png"_s << Problem::notRegularFile << QByteArray();
        QTest::newRow("link to /dev/zero") << u"zero.png"_s << Problem::notRegularFile << QByteArray();
        QTest::newRow("link to a link") << u"link-to-link.png"_s << Problem::notRegularFile << QByteArray();
        QTest::newRow("folder") << u"folder.png"_s << Problem::notRegularFile << QByteArray();
        // A missing file and a dangling link both report missing, not notRegularFile.
        QTest::newRow("missing") << u"gone.png"_s << Problem::missing << QByteArray();
        QTest::newRow("dangling link") << u"dangling.png"_s << Problem::missing << QByteArray();
    }
    void opensOnlyRegularFiles()
    {
        QFETCH(QString, name);
        QFETCH(Problem, problem);
        QFETCH(QByteArray, content);

        QElapsedTimer clock;
        clock.start();
        const RegularFileReader reader = RegularFileReader::open(QDir(m_dir.path()).filePath(name), kLimit);
        // Nothing waits on a FIFO or a device.
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(reader.problem(), problem);
        QCOMPARE(reader.isOpen(), problem == Problem::none);
        if (!reader.isOpen()) {
            // A closed reader reports size 0.
            QCOMPARE(reader.size(), 0);
            return;
        }
        QCOMPARE(reader.size(), content.size());
        QByteArray read(content.size() + 10, '\0');
        // Asking for 10 bytes more than the file holds returns only its size, and a read at the
        // end returns 0.
        QCOMPARE(reader.readAt(0, read.data(), read.size()), content.size());
        read.truncate(content.size());
        QCOMPARE(read, content);
        QCOMPARE(reader.readAt(content.size(), read.data(), 10), 0);
    }

    // Reads stop at the size the file had when opened; a file that shrank
    // since fails the read rather than ending short.
    void readsStayWithinTheOpenedSize()
    {
        const QString path = QDir(m_dir.path()).filePath(u"changing.png"_s);
        QVERIFY(TestFiles::writeFile(path, "0123456789"));
        const RegularFileReader reader = RegularFileReader::open(path, kLimit);
        QVERIFY(reader.isOpen());

        QFile grow(path);
        QVERIFY(grow.open(QIODevice::Append));
        grow.write("more");
        grow.close();
        char buffer[32] = {};
        // After the append the file holds 14 bytes, but the reader opened at 10, so reading from 6
        // gives only the 4 bytes 6789.
        QCOMPARE(reader.readAt(6, buffer, sizeof buffer), 4);
        QCOMPARE(QByteArray(buffer, 4), QByteArray("6789"));

        QVERIFY(QFile::resize(path, 3));
        // Cut to 3 bytes, the file no longer covers the opened size of 10, so a read from 0 gives
        // -1 instead of 3 bytes.
        QCOMPARE(reader.readAt(0, buffer, sizeof buffer), -1);
    }

    void moveKeepsTheDescriptor()
    {
        RegularFileReader reader = RegularFileReader::open(QDir(m_dir.path()).filePath(u"photo.png"_s), kLimit);
        RegularFileReader moved = std::move(reader);
        // The moved-from reader is closed, while the new one reads the same file.
        QVERIFY(!reader.isOpen());
        QVERIFY(moved.isOpen());
        char buffer[7] = {};
        QCOMPARE(moved.readAt(0, buffer, 7), 7);
        QCOMPARE(QByteArray(buffer, 7), QByteArray("picture"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(RegularFileReaderTests)
#include "RegularFileReaderTests.moc"
