/*
 * Tests SpeechRecognizerFactory and the recognizers it makes: the built module exists and gives an
 * available recognizer, and a missing acoustic model, grammar or module gives an unavailable one
 * whose reason ends with the missing path. failureOf drives one start and returns the failed
 * signal's error; a wait of 30 s without failure, or a started signal first, turns into a
 * DecoderFailed 'no failure' so the comparisons fail. Failures are checked for being restartable
 * or not; the microphone tests run a PrivatePulseServer, remove and restore its input, and are
 * skipped when it is not installed.
 */
#include "LogCapture.h"
#include "PrivatePulseServer.h"

#include "Platform/SpeechRecognition/SpeechRecognizer.h"
#include "Platform/SpeechRecognition/SpeechRecognizerFactory.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// What the factory makes where the model, the module or the microphone is
// missing, and the recognizer's failures.
class SpeechRecognizerFactoryTests : public QObject
{
    Q_OBJECT

private:
    // Holds the never-created path and the broken grammar file.
    QTemporaryDir m_folder;

    static SpeechRecognitionError failureOf(SpeechRecognizer &recognizer)
    {
        QSignalSpy failed(&recognizer, &SpeechRecognizer::failed);
        QSignalSpy started(&recognizer, &SpeechRecognizer::started);
        recognizer.start();
        // A start that reaches started is also treated as no failure, since each caller expects
        // the start itself to fail.
        if (!failed.wait(30'000) || !started.isEmpty())
            return SpeechRecognitionError(SpeechRecognitionError::DecoderFailed, u"no failure"_s);
        // The first argument of the first failed emission.
        return failed.first().first().value<SpeechRecognitionError>();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void theModuleIsBuiltBesideTheProgram()
    {
        QVERIFY2(QFile::exists(SpeechRecognizerFactory::modulePath()), qPrintable(SpeechRecognizerFactory::modulePath()));
        const std::unique_ptr<SpeechRecognizer> recognizer(SpeechRecognizerFactory::create());
        QVERIFY2(recognizer->isAvailable(), qPrintable(recognizer->unavailableReason()));
    }

    void somethingMissingGivesTheUnavailableRecognizer_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("acoustic model") << u"acoustic"_s;
        QTest::newRow("grammar") << u"grammar"_s;
        QTest::newRow("module") << u"module"_s;
    }
    void somethingMissingGivesTheUnavailableRecognizer()
    {
        QFETCH(QString, missing);
        // A path inside the temporary folder that is never created.
        const QString nowhere = m_folder.filePath(u"nowhere"_s);
        SpeechRecognizerSettings settings = SpeechRecognizerFactory::defaultSettings();
        if (missing == u"acoustic"_s)
            settings.decoder.acousticModel = nowhere;
        else if (missing == u"grammar"_s)
            settings.decoder.grammar = nowhere;
        else
            settings.modulePath = nowhere;

        const std::unique_ptr<SpeechRecognizer> recognizer(SpeechRecognizerFactory::create(settings));
        QVERIFY(!recognizer->isAvailable());
        // The reason ends with the missing path, so it shows which file is absent.
        QVERIFY2(recognizer->unavailableReason().endsWith(nowhere), qPrintable(recognizer->unavailableReason()));
        const SpeechRecognitionError error = failureOf(*recognizer);
        QCOMPARE(error.code(), SpeechRecognitionError::NotAvailable);
        // A missing file is NotAvailable and a restart would not help.
        QVERIFY(!error.isRestartable());
    }

    // A grammar the decoder cannot read leaves no model loaded and is not
    // worth a restart.
    void aBrokenGrammarFailsTheStart()
    {
        const QString grammar = m_folder.filePath(u"broken.gram"_s);
        QFile file(grammar);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is no grammar");
        file.close();
        const std::unique_ptr<SpeechRecognizer> recognizer(
            SpeechRecognizerFactory::create(SpeechRecognizerFactory::defaultSettings(grammar)));
        // The file exists, so the recognizer reports available; the broken grammar only shows when
        // the start loads it.
        QVERIFY(recognizer->isAvailable());
        const SpeechRecognitionError error = failureOf(*recognizer);
        QCOMPARE(error.code(), SpeechRecognitionError::NotAvailable);
    }

    // Without a microphone the stream fails, which is worth a restart.
    void noMicrophoneIsARestartableFailure()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("needs pulseaudio and pactl");
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        // The server is left with no input for the recorder to open.
        QVERIFY(server.removeInput());
        const std::unique_ptr<SpeechRecognizer> recognizer(SpeechRecognizerFactory::create());
        const SpeechRecognitionError error = failureOf(*recognizer);
        QCOMPARE(error.code(), SpeechRecognitionError::AudioStreamFailed);
        QVERIFY(error.isRestartable());
    }

    // A microphone that goes away ends recognition with a restartable
    // failure; a new start then hears again.
    void aLostMicrophoneIsARestartableFailure()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("needs pulseaudio and pactl");
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const std::unique_ptr<SpeechRecognizer> recognizer(SpeechRecognizerFactory::create());
        QSignalSpy started(recognizer.get(), &SpeechRecognizer::started);
        QSignalSpy failed(recognizer.get(), &SpeechRecognizer::failed);
        recognizer->start();
        QVERIFY(started.wait(30'000));

        QVERIFY(server.removeInput());
        QVERIFY(failed.wait(10'000));
        const auto error = failed.first().first().value<SpeechRecognitionError>();
        QCOMPARE(error.code(), SpeechRecognitionError::AudioStreamFailed);
        // The failed stream is closed on the server too, leaving none behind.
        QTRY_COMPARE(server.recordStreamCount(), 0);

        QVERIFY(server.restoreInput());
        recognizer->start();
        QVERIFY(started.wait(30'000));
        // Exactly one record stream, so the new start did not leave the old one open beside it.
        QCOMPARE(server.recordStreamCount(), 1);
        recognizer->stop();
        // stop closes the stream as well.
        QTRY_COMPARE(server.recordStreamCount(), 0);
    }
};

QTEST_GUILESS_MAIN(SpeechRecognizerFactoryTests)
#include "SpeechRecognizerFactoryTests.moc"
