/*
 * Checks that when the sound server client module cannot be loaded, the factory still hands back a
 * client, and that this client says there is no input and makes AudioCapture fail with NoDevice
 * instead of starting. initTestCase first confirms that the module this build uses exists where
 * the factory looks for it.
 */
#include "Platform/Audio/AudioCapture.h"
#include "Platform/Audio/SoundServerClientFactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The sound server client comes from a module of its own; where that cannot
// be loaded, recording and the input question answer as with no sound server.
class SoundServerClientFactoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Fails with the path the factory expects, so a missing build output shows up at once.
        QVERIFY2(QFile::exists(SoundServerClientFactory::modulePath()),
                 qPrintable(SoundServerClientFactory::modulePath()));
    }

    void unloadableModuleMeansNoInput_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // Empty contents mean no file is written at all, so the path names nothing.
        QTest::newRow("no such file") << QByteArray();
        QTest::newRow("not a module") << QByteArray("not a shared object\n");
    }
    void unloadableModuleMeansNoInput()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"kestrin-audio-pulse.so"_s);
        if (!contents.isEmpty()) {
            QFile module(path);
            QVERIFY(module.open(QIODevice::WriteOnly));
            module.write(contents);
        }
        // Not null even for a missing file or a file that is no module.
        const auto client = SoundServerClientFactory::create(path);
        QVERIFY(client);
        // Answers no within the 100 ms it is allowed.
        QVERIFY(!client->hasInputSource(100ms));

        AudioCapture capture(AudioCaptureSettings(), client);
        QSignalSpy failed(&capture, &AudioCapture::failed);
        QSignalSpy started(&capture, &AudioCapture::started);
        capture.start([](const AudioBlock &) {});
        // The failure arrives as a posted event, so it is delivered here without running an event
        // loop, and then checked to have come exactly once.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(failed.size(), 1);
        QVERIFY(started.isEmpty());
        const auto error = failed.at(0).at(0).value<AudioCaptureError>();
        QCOMPARE(error.kind(), AudioCaptureError::Kind::NoDevice);
        // The description names the source that was asked for, which for default settings is the
        // default input.
        QVERIFY(error.description().contains(AudioCaptureSettings::defaultInput));
    }
};

QTEST_GUILESS_MAIN(SoundServerClientFactoryTests)
#include "SoundServerClientFactoryTests.moc"
