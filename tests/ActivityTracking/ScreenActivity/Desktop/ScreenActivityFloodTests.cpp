#include "ActiveWindowWriter.h"
#include "DesktopTracker.h"
#include "TestWindowProcess.h"

#include "Platform/TextRecognition/EngineTextRecognizer.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// AddressSanitizer keeps freed blocks out of use for a while (256 MB of
// them by default), so resident memory there says nothing of what is held.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool residentMemoryTellsWhatIsHeld = false;
#else
constexpr bool residentMemoryTellsWhatIsHeld = true;
#endif

// The resident size of this process in KiB, 0 when unreadable.
qint64 residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}


} // namespace

// The tracker on the private desktop while another client switches the
// active window between two apps a hundred times a second: readings and
// recognitions do not queue up, and memory stays put.
class ScreenActivityFloodTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFloodOfActivationsLeavesOneReadingWaiting()
    {
        const QString missing = m_desktop.start();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        auto *recognizer = dynamic_cast<EngineTextRecognizer *>(m_desktop.recognizer());
        QVERIFY(recognizer);

        // Large windows without accessibility: each reading captures and
        // recognises the whole window, the heaviest kind there is.
        TestWindowProcess first;
        QVERIFY2(first.start({u"--title"_s, u"Flood one"_s, u"--wm-class"_s, u"flood-one,FloodOne"_s,
                              u"--no-accessibility"_s, u"--painted-line"_s, u"FIRST WINDOW"_s, u"--geometry"_s,
                              u"1400x900+0+0"_s}),
                 qPrintable(first.error()));
        TestWindowProcess second;
        QVERIFY2(second.start({u"--title"_s, u"Flood two"_s, u"--wm-class"_s, u"flood-two,FloodTwo"_s,
                               u"--no-accessibility"_s, u"--painted-line"_s, u"SECOND WINDOW"_s, u"--geometry"_s,
                               u"1400x900+100+100"_s}),
                 qPrintable(second.error()));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.tracker().isTracking(), 15000);
        // The recognition engine is loaded and has read once before the flood.
        const bool readOnce = m_desktop.readUntil(
            [](const ActivityData &reading) { return reading.windowTitle == u"Flood two"_s && reading.ocrText; },
            60'000);
        QVERIFY(readOnce);

        ActiveWindowWriter writer;
        QVERIFY(writer.isValid());
        const qint64 residentBefore = residentKiB();
        qint64 residentMost = residentBefore;
        int mostRunning = 0;
        int mostRecognizing = 0;
        int mostRecognitionsWaiting = 0;
        int flips = 0;
        QTimer flood;
        flood.setInterval(10);
        connect(&flood, &QTimer::timeout, this, [&] {
            writer.activate(flips++ % 2 ? second.windowId() : first.windowId());
            mostRunning = std::max(mostRunning, m_desktop.tracker().readingsRunning());
            mostRecognizing = std::max(mostRecognizing, recognizer->runningCount());
            mostRecognitionsWaiting = std::max(mostRecognitionsWaiting, recognizer->waitingCount());
            if (flips % 20 == 0)
                residentMost = std::max(residentMost, residentKiB());
        });
        flood.start();
        const auto stopFlood = qScopeGuard([&flood] { flood.stop(); });
        QTest::qWait(4000);
        flood.stop();
        residentMost = std::max(residentMost, residentKiB());

        qInfo("%d switches; readings at once %d, recognitions at once %d, waiting %d; resident %lld KiB more",
              flips, mostRunning, mostRecognizing, mostRecognitionsWaiting, residentMost - residentBefore);
        QVERIFY2(flips >= 100, qPrintable(QString::number(flips)));
        QCOMPARE(mostRunning, 1);
        QVERIFY(mostRecognizing <= 1);
        QCOMPARE(mostRecognitionsWaiting, 0);
        // Each queued reading of such a window would hold its 5 MB picture.
        if (residentMemoryTellsWhatIsHeld)
            QVERIFY2(residentMost - residentBefore < 150 * 1024,
                     qPrintable(u"%1 KiB more"_s.arg(residentMost - residentBefore)));

        // Once the switching stops, the reading settles on the window left in front.
        writer.activate(first.windowId());
        const auto settledOnFirst = [this] {
            const std::optional<ActivityData> &last = m_desktop.tracker().lastActivity();
            return m_desktop.tracker().readingsRunning() == 0 && !m_desktop.tracker().readingWaits() && last
                   && last->windowTitle == u"Flood one"_s && last->isInterestingEvent;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settledOnFirst(), 60'000);
    }

private:
    DesktopTracker m_desktop;
};

QTEST_MAIN(ScreenActivityFloodTests)
#include "ScreenActivityFloodTests.moc"
