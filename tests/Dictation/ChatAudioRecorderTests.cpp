#include "Dictation/ChatAudioRecorder.h"

#include "LogCapture.h"
#include "ManualTimers.h"
#include "PrivatePulseServer.h"
#include "ScriptedTranscription.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Cue = ScriptedTranscriber::Cue;
using Script = ScriptedTranscriber::Script;

namespace {

constexpr int kStartTimeoutMs = 5000;

// "i:text" is an interim, "f:text" a finished turn; one every 100 ms.
Script scriptFrom(const QStringList &cues)
{
    Script script;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const QString &cue = cues.at(i);
        script.cues.append({100ms * (i + 1), cue.startsWith(u"f:"), cue.mid(2)});
    }
    return script;
}

} // namespace

// Dictation end to end below the screen: the default input of a private
// sound server (a sine wave), the recorder, and a scripted transcriber on
// a test clock, so the waits after a stop take no real time.
class ChatAudioRecorderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        m_server = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        m_timers = std::make_unique<ManualTimers>();
        m_transcription = std::make_unique<ScriptedTranscription>(*m_timers);
        m_recorder = std::make_unique<ChatAudioRecorder>(
            ChatAudioRecorder::Services{m_transcription->factory(), m_timers->factory()});
    }

    void cleanup()
    {
        m_recorder.reset();
        m_transcription.reset();
        m_timers.reset();
        m_server.reset();
    }

    void availableOnlyWithATranscriber()
    {
        QVERIFY(m_recorder->isAvailable());
        ChatAudioRecorder withoutService;
        QVERIFY(!withoutService.isAvailable());
        withoutService.startRecording();
        QVERIFY(!withoutService.isStarting());
        QVERIFY(!withoutService.isRecording());
        QCOMPARE(m_server->recordStreamCount(), 0);
    }

    // The text is the finished turns, then the turn in progress; empty
    // callbacks change nothing.
    void textFollowsTheTurns_data()
    {
        QTest::addColumn<QStringList>("cues");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<QString>("inProgress");

        QTest::newRow("one turn growing, then finished")
            << QStringList{"i:hel", "i:hello", "f:Hello."} << QStringList{"hel", "hello", "Hello."} << "Hello." << "";
        QTest::newRow("a finished turn and one in progress")
            << QStringList{"f:Book a table", "i:for"} << QStringList{"Book a table", "Book a table for"}
            << "Book a table" << "for";
        QTest::newRow("the second turn finishes with the same words")
            << QStringList{"f:Book a table", "i:for two", "f:for two"}
            << QStringList{"Book a table", "Book a table for two", "Book a table for two"} << "Book a table for two"
            << "";
        QTest::newRow("empty interim and final")
            << QStringList{"i:so we", "i:", "f:"} << QStringList{"so we", "so we", "so we"} << "" << "so we";
    }
    void textFollowsTheTurns()
    {
        QFETCH(QStringList, cues);
        QFETCH(QStringList, texts);
        QFETCH(QString, completed);
        QFETCH(QString, inProgress);
        m_transcription->addScript(scriptFrom(cues));
        QVERIFY(startDictation());
        QVERIFY(m_transcription->lastSession().enableProactiveAgent);

        for (const QString &expected : std::as_const(texts)) {
            m_timers->advance(100ms);
            QCOMPARE(m_recorder->transcribedText(), expected);
        }
        QCOMPARE(m_recorder->completedTranscripts(), completed);
        QCOMPARE(m_recorder->currentInterimTranscript(), inProgress);
        QVERIFY(m_recorder->isRecording());
    }

    // A service that does not stop talking fills the composer only up to the
    // bound; a cut never splits a character of two halves.
    void textStaysWithinItsBound()
    {
        LogCapture log;
        const QString words(12'000, u'a');
        QString faces;
        for (int i = 0; i < 6'000; ++i)
            faces += QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units each
        m_transcription->addScript(
            scriptFrom({u"f:"_s + words, u"f:"_s + faces, u"i:more"_s, u"f:again"_s}));
        QVERIFY(startDictation());

        m_timers->advance(200ms);
        // 12,001 + 7,998 units fit; the next face would be cut in half.
        const QString expected = words + u' ' + faces.left(7'998);
        QCOMPARE(m_recorder->transcribedText().size(), expected.size());
        QCOMPARE(m_recorder->transcribedText(), expected);
        QCOMPARE(m_recorder->completedTranscripts(), expected);
        m_timers->advance(200ms);
        QCOMPARE(m_recorder->transcribedText(), expected);
        QVERIFY(m_recorder->transcribedText().size() <= ChatAudioRecorder::maxTranscribedLength);
        QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio,
                           u"⚠️ Dictation reached 20000 characters; further turns are dropped"_s),
                 1);
        QCOMPARE(m_recorder->stopRecording(), expected);
    }

    // Stop returns the text with the turn in progress; the input is closed
    // before the transcriber is stopped, and the transcriber is dropped.
    void stopMidTurn()
    {
        Script script = scriptFrom({"f:Remind me", "i:to call"});
        int streamsWhenTranscriberStopped = -1;
        script.onStop = [&] { streamsWhenTranscriberStopped = m_server->recordStreamCount(); };
        m_transcription->addScript(script);
        QVERIFY(startDictation());
        QCOMPARE(m_server->recordStreamCount(), 1);
        m_timers->advance(200ms);
        QSignalSpy recordingChanges(m_recorder.get(), &ChatAudioRecorder::isRecordingChanged);

        QCOMPARE(m_recorder->stopRecording(), QStringLiteral("Remind me to call"));
        QVERIFY(!m_recorder->isRecording());
        QCOMPARE(recordingChanges.size(), 1);
        QVERIFY(m_recorder->isWaitingForFinalTranscription());
        QCOMPARE(m_recorder->transcribedText(), QStringLiteral("Remind me to call"));
        const ScriptedTranscriber::Session &session = m_transcription->lastSession();
        QVERIFY(session.stopped);
        QVERIFY(session.destroyed);
        QCOMPARE(streamsWhenTranscriberStopped, 0);
        QTest::qWait(300);
        QCOMPARE(session.buffersAfterStop.load(), 0);
        QCOMPARE(m_recorder->stopRecording(), QString());
    }

    // After a stop the text stays for 5 s, or for 2 s after a finished turn
    // that arrives in that wait; then it is cleared.
    void cleanupAfterTheWait_data()
    {
        QTest::addColumn<QString>("lateTurn");
        QTest::addColumn<int>("lateTurnAfterMs");
        QTest::addColumn<QString>("textDuringWait");
        QTest::addColumn<int>("cleanupAfterMs");

        QTest::newRow("5 s after the stop") << "" << 0 << "Remind me to call" << 5000;
        QTest::newRow("2 s after a turn 1 s after the stop")
            << "to call Grace" << 1000 << "Remind me to call Grace" << 3000;
        QTest::newRow("2 s after a turn 4 s after the stop")
            << "to call Grace" << 4000 << "Remind me to call Grace" << 6000;
    }
    void cleanupAfterTheWait()
    {
        QFETCH(QString, lateTurn);
        QFETCH(int, lateTurnAfterMs);
        QFETCH(QString, textDuringWait);
        QFETCH(int, cleanupAfterMs);
        Script script = scriptFrom({"f:Remind me", "i:to call"});
        script.heldBackFinal = lateTurn;
        script.heldBackDelay = std::chrono::milliseconds(lateTurnAfterMs);
        m_transcription->addScript(script);
        QVERIFY(startDictation());
        m_timers->advance(200ms);
        QSignalSpy textChanges(m_recorder.get(), &ChatAudioRecorder::transcribedTextChanged);

        m_recorder->stopRecording();
        m_timers->advance(std::chrono::milliseconds(cleanupAfterMs - 1));
        QCOMPARE(m_recorder->transcribedText(), textDuringWait);
        QVERIFY(m_recorder->isWaitingForFinalTranscription());

        m_timers->advance(1ms);
        QCOMPARE(m_recorder->transcribedText(), QString());
        QCOMPARE(m_recorder->completedTranscripts(), QString());
        QCOMPARE(m_recorder->currentInterimTranscript(), QString());
        QVERIFY(!m_recorder->isWaitingForFinalTranscription());
        QCOMPARE(textChanges.size(), lateTurn.isEmpty() ? 1 : 2);
        QCOMPARE(m_timers->activeCount(), 0);
    }

    // A new dictation during the wait clears the text at once and ends the
    // wait; what the earlier transcriber still delivers is not its text.
    void restartWhileWaiting()
    {
        Script first = scriptFrom({"f:Remind me"});
        first.heldBackFinal = QStringLiteral("to call Grace");
        first.heldBackDelay = 1500ms;
        m_transcription->addScript(first);
        m_transcription->addScript(scriptFrom({"i:tomorrow"}));
        QVERIFY(startDictation());
        m_timers->advance(100ms);
        m_recorder->stopRecording();
        m_timers->advance(1000ms);
        QCOMPARE(m_recorder->transcribedText(), QStringLiteral("Remind me"));

        m_recorder->startRecording();
        QCOMPARE(m_recorder->transcribedText(), QString());
        QVERIFY(!m_recorder->isWaitingForFinalTranscription());
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder->isRecording(), kStartTimeoutMs);
        QCOMPARE(m_transcription->madeCount(), 2);

        m_timers->advance(100ms);
        QCOMPARE(m_recorder->transcribedText(), QStringLiteral("tomorrow"));
        // The first dictation's late turn and its 5 s wait pass unnoticed.
        m_timers->advance(10s);
        QCOMPARE(m_recorder->transcribedText(), QStringLiteral("tomorrow"));
        QVERIFY(m_recorder->isRecording());
    }

    // With no input device the start fails: its transcriber is stopped and
    // the input closed, so the next start works.
    void failedStartLeavesNothingBehind()
    {
        LogCapture log;
        QVERIFY(m_server->removeInput());
        QSignalSpy recordingChanges(m_recorder.get(), &ChatAudioRecorder::isRecordingChanged);
        m_recorder->startRecording();
        QVERIFY(m_recorder->isStarting());
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isStarting(), kStartTimeoutMs);

        QVERIFY(!m_recorder->isRecording());
        QVERIFY(recordingChanges.isEmpty());
        QCOMPARE(m_transcription->madeCount(), 1);
        QVERIFY(m_transcription->session(0).stopped);
        QVERIFY(m_transcription->session(0).destroyed);
        QCOMPARE(m_server->recordStreamCount(), 0);
        // No device is no refusal: the log says what the user is told.
        QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, QStringLiteral("No microphone found")), 1);
        QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, QStringLiteral("Microphone permission denied")),
                 0);
        // Nothing to stop, and no wait starts.
        QCOMPARE(m_recorder->stopRecording(), QString());
        QVERIFY(!m_recorder->isWaitingForFinalTranscription());
        QCOMPARE(m_timers->activeCount(), 0);

        QVERIFY(m_server->restoreInput());
        QVERIFY(startDictation());
        QCOMPARE(m_transcription->madeCount(), 2);
        QCOMPARE(m_server->recordStreamCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_transcription->session(1).buffers > 0, kStartTimeoutMs);
    }

    // A press while the input is still opening does nothing, and a stop
    // then has nothing to stop: the start goes on.
    void pressesWhileStartingDoNothing()
    {
        m_recorder->startRecording();
        QVERIFY(m_recorder->isStarting());
        m_recorder->startRecording();
        QCOMPARE(m_recorder->stopRecording(), QString());
        QVERIFY(!m_recorder->isWaitingForFinalTranscription());
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder->isRecording(), kStartTimeoutMs);
        QCOMPARE(m_transcription->madeCount(), 1);
        QCOMPARE(m_server->recordStreamCount(), 1);

        // A start while recording changes nothing either.
        m_recorder->startRecording();
        QCOMPARE(m_transcription->madeCount(), 1);
        QVERIFY(!m_transcription->lastSession().stopped);
    }

    // Dictation brings the sine input to the transcriber as 16 kHz mono
    // float, in real time: one second gives 16,000 samples. The sine source
    // hands its audio over in lumps of about two seconds, so the pace is
    // taken from one lump's arrival to another's, over several lumps: on a
    // busy machine a single lump comes early or late by a good part of a
    // second.
    void oneSecondOfInputGives16000Samples()
    {
        QVERIFY(startDictation());
        const ScriptedTranscriber::Session &session = m_transcription->lastSession();
        const auto nextLump = [&session](qint64 framesBefore) {
            return QTest::qWaitFor([&] { return session.frames > framesBefore; }, 5000);
        };
        QVERIFY(nextLump(0));
        QTest::qWait(100);
        QVERIFY(nextLump(session.frames));
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(100);
        const qint64 framesBefore = session.frames;
        qint64 elapsedMs = 0;
        while (elapsedMs < 6000) {
            QVERIFY(nextLump(session.frames));
            elapsedMs = clock.elapsed();
            QTest::qWait(100);
        }
        const qint64 perSecond = (session.frames - framesBefore) * 1000 / elapsedMs;
        QVERIFY2(std::abs(perSecond - 16000) <= 1400,
                 qPrintable(QStringLiteral("%1 samples a second (%2 in %3 ms)")
                                .arg(perSecond)
                                .arg(session.frames - framesBefore)
                                .arg(elapsedMs)));
        QCOMPARE(session.wrongFormatBuffers.load(), 0);
        QCOMPARE(session.buffers * 4096, session.frames);
    }

    // When the input goes away mid-dictation the dictation stops as if the
    // user had stopped it.
    void lostInputStopsTheDictation()
    {
        m_transcription->addScript(scriptFrom({"i:so we"}));
        QVERIFY(startDictation());
        m_timers->advance(100ms);
        m_server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), kStartTimeoutMs);
        QVERIFY(m_recorder->isWaitingForFinalTranscription());
        QVERIFY(m_transcription->lastSession().destroyed);
        QCOMPARE(m_recorder->transcribedText(), QStringLiteral("so we"));
        m_timers->advance(5s);
        QCOMPARE(m_recorder->transcribedText(), QString());
    }

    void releaseDuringDictationClosesEverything()
    {
        QVERIFY(startDictation());
        m_recorder.reset();
        QVERIFY(m_transcription->lastSession().stopped);
        QVERIFY(m_transcription->lastSession().destroyed);
        QCOMPARE(m_server->recordStreamCount(), 0);
    }

private:
    [[nodiscard]] bool startDictation()
    {
        m_recorder->startRecording();
        return QTest::qWaitFor([this] { return m_recorder->isRecording(); }, kStartTimeoutMs);
    }

    std::unique_ptr<PrivatePulseServer> m_server;
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<ScriptedTranscription> m_transcription;
    std::unique_ptr<ChatAudioRecorder> m_recorder;
};

QTEST_GUILESS_MAIN(ChatAudioRecorderTests)
#include "ChatAudioRecorderTests.moc"
