/*
 * Runs the system recognizer that TextRecognizerFactory loads from its module on pictures drawn by
 * textPicture. The helpers read /proc/self to see which libraries are mapped and which threads
 * exist. The tests cover deferred loading, reading on one thread, line order and the line limit,
 * blank and null pictures, resuming on the caller's thread, cancellation on drop, missing language
 * data and a missing module. QtTest runs the slots in declaration order, so the deferred test runs
 * while no earlier test has mapped the Tesseract library.
 */
#include "Platform/TextRecognition/TextRecognitionError.h"
#include "Platform/TextRecognition/TextRecognizerFactory.h"

#include "ScopedEnv.h"
#include "WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// The system's recognizer, loaded from its module, on pictures drawn here:
// dark screen text on white, in a size any screen shows.
namespace {

// Searches this process's memory map for the library path text; the result is also false when the
// map cannot be opened.
bool mapped(const QByteArray &library)
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Counts the threads of this process whose comm name, stripped of its trailing newline, equals
// name exactly.
int threadsNamed(const QByteArray &name)
{
    int count = 0;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

// The picture is 24 pixel sizes wide, and each line takes 1.5 pixel sizes plus one pixel size of
// margin. For example, at 14 px, 80 lines give 336 by 80 * 21 + 14 = 1694 pixels.
QImage textPicture(const QStringList &lines, int pixelSize = 20)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixelSize);
    const int lineHeight = pixelSize * 3 / 2;
    QImage picture(QSize(pixelSize * 24, lineHeight * int(lines.size()) + pixelSize), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(pixelSize / 2, int(i + 1) * lineHeight, lines[i]);
    return picture;
}

// Reports the thread the coroutine resumes on after the reading, to compare it with the thread
// that awaited it.
QCoro::Task<QThread *> threadAfterRecognition(TextRecognizer &recognizer, QImage picture)
{
    co_await recognizer.recognizeLines(std::move(picture), 5);
    co_return QThread::currentThread();
}

} // namespace

class TextRecognizerFactoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(TextRecognizerFactory::modulePath()), qPrintable(TextRecognizerFactory::modulePath()));
    }

    // First: nothing before has loaded the module. The deferred recognizer
    // maps it only for a picture to read, and then reads it.
    void theDeferredRecognizerMapsTesseractOnlyToRead()
    {
        QVERIFY(!mapped("/libtesseract.so"));
        const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::createDeferred();
        // A null picture reads as no line and must not cause the module to be mapped.
        QVERIFY(waitForTask(recognizer->recognizeLines(QImage(), 50)).isEmpty());
        QVERIFY(!mapped("/libtesseract.so"));
        const QStringList lines = waitForTask(recognizer->recognizeLines(textPicture({u"Hello Kestrin"_s}, 32), 50));
        QCOMPARE(lines, QStringList{u"Hello Kestrin"_s});
        QVERIFY(mapped("/libtesseract.so"));
    }

    // Tesseract's OpenMP regions stay on the recognizer's one thread: no
    // thread is started from it (threads take their starter's name).
    void readsOnOneThread()
    {
        const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
        QStringList drawn;
        for (int i = 1; i <= 12; ++i)
            drawn.append(u"Row %1 of a longer text to read"_s.arg(i));
        QCOMPARE(waitForTask(recognizer->recognizeLines(textPicture(drawn, 14), 50)).size(), 12);
        // Linux keeps at most 15 characters of a thread name, hence the cut form. Any thread
        // started from the recognizer's thread would take that name and raise the count above one.
        QCOMPARE(threadsNamed("Text recognitio"), 1);
    }

    void readsShortText()
    {
        const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
        const QStringList lines = waitForTask(recognizer->recognizeLines(textPicture({u"Hello Kestrin"_s}, 32), 50));
        QCOMPARE(lines, QStringList{u"Hello Kestrin"_s});
    }

    void keepsLinesInReadingOrderUpToTheLimit_data()
    {
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("expected");
        // 80 lines are drawn: a limit of 50 keeps the first 50 in order, and a limit of 100 keeps
        // all 80.
        QTest::newRow("cut at 50") << 50 << 50;
        QTest::newRow("all 80") << 100 << 80;
    }
    void keepsLinesInReadingOrderUpToTheLimit()
    {
        QFETCH(int, maxLines);
        QFETCH(int, expected);
        QStringList drawn;
        for (int i = 1; i <= 80; ++i)
            drawn.append(u"Line %1 of the list"_s.arg(i));
        const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
        const QStringList lines = waitForTask(recognizer->recognizeLines(textPicture(drawn, 14), maxLines));
        QCOMPARE(lines.size(), expected);
        QCOMPARE(lines.first(), drawn.first());
        // The last line kept must be drawn line number expected, showing that the cut keeps the
        // first lines rather than any others.
        QCOMPARE(lines.last(), drawn[expected - 1]);
    }

    void readsNothingInABlankPicture()
    {
        const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
        QImage blank(QSize(320, 200), QImage::Format_RGB32);
        blank.fill(Qt::white);
        QCOMPARE(waitForTask(recognizer->recognizeLines(blank, 50)), QStringList());
        // A null picture also reads as an empty list rather than an error.
        QCOMPARE(waitForTask(recognizer->recognizeLines(QImage(), 50)), QStringList());
    }

    void answersOnTheCallersThread()
    {
        const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
        // The coroutine must resume after its await on the thread that awaited it, not on the
        // recognizer's worker.
        QCOMPARE(waitForTask(threadAfterRecognition(*recognizer, textPicture({u"Thread"_s}))), QThread::currentThread());
    }

    void droppingTheRecognizerCancelsItsReading_data()
    {
        QTest::addColumn<bool>("deferred");
        QTest::newRow("loaded") << false;
        // The module may still be loading when the recognizer goes.
        QTest::newRow("deferred") << true;
    }

    // Nothing waits for a reading nobody will take: the engine gives up, and
    // whoever awaited it hears so.
    void droppingTheRecognizerCancelsItsReading()
    {
        QFETCH(bool, deferred);
        QStringList drawn;
        for (int i = 1; i <= 80; ++i)
            drawn.append(u"Line %1 of the list"_s.arg(i));
        auto recognizer = deferred ? TextRecognizerFactory::createDeferred() : TextRecognizerFactory::create();
        QCoro::Task<QStringList> reading = recognizer->recognizeLines(textPicture(drawn, 14), 50);
        // The reading is started but not yet awaited when the recognizer goes, so its outcome is
        // collected only afterwards.
        recognizer.reset();
        const auto outcome = settleTask(std::move(reading));
        QVERIFY(outcome.errorAs<TextRecognitionError>());
        QVERIFY2(outcome.errorDescription().contains(u"cancelled"_s), qPrintable(outcome.errorDescription()));
    }

    void throwsWithoutTheLanguageData()
    {
        const QTemporaryDir empty;
        // Points Tesseract's language data lookup at an empty directory; the error must name the
        // English data package.
        const ScopedEnv noData("TESSDATA_PREFIX", empty.path().toUtf8());
        const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
        const auto outcome = settleTask(recognizer->recognizeLines(textPicture({u"Hello"_s}), 50));
        QVERIFY(outcome.errorAs<TextRecognitionError>());
        QVERIFY2(outcome.errorDescription().contains(u"tesseract-ocr-eng"_s), qPrintable(outcome.errorDescription()));
    }

    void standsInWhereTheModuleIsMissing()
    {
        const std::unique_ptr<TextRecognizer> recognizer =
            TextRecognizerFactory::create(u"/nonexistent/kestrin-ocr-tesseract.so"_s);
        // A missing module still gives a recognizer object: it reports itself unavailable with a
        // reason and reads each picture as no line.
        QVERIFY(!recognizer->isAvailable());
        QVERIFY(!recognizer->unavailableReason().isEmpty());
        QCOMPARE(waitForTask(recognizer->recognizeLines(textPicture({u"Hello"_s}), 50)), QStringList());
        // Deferred, the missing module is found only at the first picture,
        // which then reads as no line rather than an error.
        const std::unique_ptr<TextRecognizer> deferred =
            TextRecognizerFactory::createDeferred(u"/nonexistent/kestrin-ocr-tesseract.so"_s);
        // The deferred recognizer learns the module is missing only when this first picture
        // arrives, and still answers with an empty list.
        QCOMPARE(waitForTask(deferred->recognizeLines(textPicture({u"Hello"_s}), 50)), QStringList());
    }
};

QTEST_MAIN(TextRecognizerFactoryTests)
#include "TextRecognizerFactoryTests.moc"
