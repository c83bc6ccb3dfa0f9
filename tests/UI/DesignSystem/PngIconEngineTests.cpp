/*
 * Writes PNG files of known size and colour into a temporary folder and builds icons from them
 * with PngIconEngine::icon. The tests check that sizes are read from the files and that each size
 * is drawn from its matching file. Files that are empty, not PNG, cut short or of zero width add
 * no size, which leaves a null icon when no good file is given.
 */
#include "UI/DesignSystem/PngIconEngine.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Icons from PNG files take each file's size from its header and read the
// file only when that size is drawn.
class PngIconEngineTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizesComeFromTheHeaders();
    void unreadableFilesAreLeftOut_data();
    void unreadableFilesAreLeftOut();

private:
    QString writePng(const QSize &size, const QColor &colour);

    // Removed along with its files when the test object is destroyed.
    QTemporaryDir m_folder;
    // Numbers the file names, so each PNG written gets a path of its own.
    int m_written = 0;
};

QString PngIconEngineTests::writePng(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = m_folder.filePath(u"icon-%1.png"_s.arg(++m_written));
    image.save(path, "PNG");
    return path;
}

void PngIconEngineTests::sizesComeFromTheHeaders()
{
    const QString small = writePng(QSize(16, 16), Qt::red);
    const QString wide = writePng(QSize(64, 32), Qt::blue);
    // The paths are given largest first, yet the sizes are expected back as 16x16 before 64x32.
    const QIcon icon = PngIconEngine::icon({wide, small});
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    QCOMPARE(sizes, (QList<QSize>{QSize(16, 16), QSize(64, 32)}));
    // The smallest file that covers the size is the one drawn.
    QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::red));
    QCOMPARE(icon.pixmap(QSize(64, 32)).toImage().pixelColor(30, 15), QColor(Qt::blue));
}

void PngIconEngineTests::unreadableFilesAreLeftOut_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a PNG") << QByteArray("GIF89a....................");
    // The signature, then cut off before the size.
    QTest::newRow("cut short") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0", 18);
    // A zero width.
    QTest::newRow("empty picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\0\0\0\0\x10", 24);
}

void PngIconEngineTests::unreadableFilesAreLeftOut()
{
    QFETCH(QByteArray, content);
    const QString broken = m_folder.filePath(u"broken.png"_s);
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QVERIFY(PngIconEngine::icon({broken}).isNull());
    // A path to a file that does not exist adds nothing either, so two bad paths still give a null
    // icon.
    QVERIFY(PngIconEngine::icon({broken, m_folder.filePath(u"missing.png"_s)}).isNull());
    const QString good = writePng(QSize(8, 8), Qt::green);
    // A broken file next to a good one does not spoil the icon: only the good 8x8 size is listed.
    QCOMPARE(PngIconEngine::icon({broken, good}).availableSizes(), (QList<QSize>{QSize(8, 8)}));
}

// Runs the tests under a QApplication, which drawing icons into pixmaps needs.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    PngIconEngineTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "PngIconEngineTests.moc"
