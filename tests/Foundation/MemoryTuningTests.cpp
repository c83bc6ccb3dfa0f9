#include "Foundation/System/MemoryTuning.h"

#include <QFile>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

class MemoryTuningTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { MemoryTuning::apply(); }

    // What a long list's decoding leaves: 48 MiB of small blocks, all freed
    // but one in every 64, so the heap cannot simply shrink from its top.
    void freedPagesBetweenKeptDataGoBack()
    {
        constexpr int blockSize = 192;
        constexpr int blocks = 48 * 1024 * 1024 / blockSize;
        std::vector<std::unique_ptr<char[]>> heap(blocks);
        for (auto &block : heap) {
            block.reset(new char[blockSize]);
            block[0] = 1; // resident
        }
        for (int i = 0; i < blocks; ++i) {
            if (i % 64 != 0)
                heap[i].reset();
        }
        const double beforeMiB = residentMiB();

        MemoryTuning::returnFreedMemoryLater();
        MemoryTuning::returnFreedMemoryLater(); // shares the waiting one
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();

        const double afterMiB = residentMiB();
        QVERIFY2(beforeMiB - afterMiB > 30,
                 qPrintable(QStringLiteral("%1 MiB before, %2 MiB after").arg(beforeMiB).arg(afterMiB)));
        for (int i = 0; i < blocks; i += 64)
            QCOMPARE(heap[i][0], char(1)); // the kept blocks are untouched
    }
};

QTEST_GUILESS_MAIN(MemoryTuningTests)
#include "MemoryTuningTests.moc"
