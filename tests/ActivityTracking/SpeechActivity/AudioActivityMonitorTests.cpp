#include "ActivityTracking/SpeechActivity/AudioActivityMonitor.h"

#include <QTest>

// The monitor's numbers must make sense together should a meter ever read
// them: silence below activity, a share between none and all.
class AudioActivityMonitorTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numbersHoldTogether()
    {
        QVERIFY(!AudioActivityMonitor::isMonitoring);
        QCOMPARE(AudioActivityMonitor::currentActivityLevel, 0.0f);
        QVERIFY(AudioActivityMonitor::silenceThresholdDb < AudioActivityMonitor::activityThresholdDb);
        QVERIFY(AudioActivityMonitor::activityThresholdDb < 0.0f);
        QVERIFY(AudioActivityMonitor::historySize > 0);
        QVERIFY(AudioActivityMonitor::activityPercentageThreshold > 0.0f);
        QVERIFY(AudioActivityMonitor::activityPercentageThreshold < 1.0f);
    }
};

QTEST_GUILESS_MAIN(AudioActivityMonitorTests)
#include "AudioActivityMonitorTests.moc"
