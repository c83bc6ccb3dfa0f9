#include "Platform/Audio/AudioInputProbe.h"

#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include <QTest>

#include <memory>

// Whether there is anything to record from, asked of a sound server of the
// test's own.
class AudioInputProbeTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        m_server = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }

    void cleanup() { m_server.reset(); }

    void anInputIsFound() { QVERIFY(AudioInputProbe::hasInputSource()); }

    // An output's monitor is a source too, but nobody speaks into it.
    void aMonitorAloneIsNoInput()
    {
        QVERIFY(m_server->addOutput());
        QVERIFY(m_server->removeInput());
        QVERIFY(!AudioInputProbe::hasInputSource());
        QVERIFY(m_server->restoreInput());
        QVERIFY(AudioInputProbe::hasInputSource());
    }

    // What the computer plays can be recorded once an output exists, with
    // or without a microphone.
    void anOutputHasAMonitor()
    {
        QVERIFY(m_server->removeInput());
        QVERIFY(!AudioInputProbe::hasOutputMonitor());
        QVERIFY(m_server->addOutput());
        QVERIFY(AudioInputProbe::hasOutputMonitor());
        QVERIFY(m_server->restoreInput());
        QVERIFY(AudioInputProbe::hasOutputMonitor());
    }

    void noServerIsNoInput()
    {
        const ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/kestrin-no-server");
        QVERIFY(!AudioInputProbe::hasInputSource());
        QVERIFY(!AudioInputProbe::hasOutputMonitor());
    }

private:
    std::unique_ptr<PrivatePulseServer> m_server;
};

QTEST_GUILESS_MAIN(AudioInputProbeTests)
#include "AudioInputProbeTests.moc"
