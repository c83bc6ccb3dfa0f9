#include "Platform/VideoDecoding/CpuFeatures.h"

#include <QTest>

class CpuFeaturesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Answers as the compiler's own check does on this machine.
    void avx2AsTheCompilerSeesIt()
    {
#if defined(__x86_64__) || defined(__i386__)
        QCOMPARE(CpuFeatures::hasAvx2(), __builtin_cpu_supports("avx2") != 0);
#else
        QVERIFY(!CpuFeatures::hasAvx2());
#endif
    }
};

QTEST_GUILESS_MAIN(CpuFeaturesTests)
#include "CpuFeaturesTests.moc"
