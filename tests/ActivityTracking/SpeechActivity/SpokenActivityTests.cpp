#include "AccountServiceFixture.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/SpeechActivity/AudioActivityTracker.h"
#include "Recording/MeetingRecorder.h"
#include "Platform/SpeechRecognition/SpeechRecognizerFactory.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// `phrase` spoken into 16 kHz mono 16-bit samples in `folder`, with silence
// around it so the pause can come; the file's path, or empty.
QString spoken(const QTemporaryDir &folder, const QString &phrase)
{
    const QString wav = folder.filePath(u"phrase.wav"_s);
    const QString samples = folder.filePath(phrase + u".raw"_s);
    const bool made = run(u"espeak-ng"_s, {u"-w"_s, wav, phrase})
        && run(u"sox"_s, {wav, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, u"-b"_s, u"16"_s, u"-e"_s, u"signed-integer"_s,
                          u"-t"_s, u"raw"_s, samples, u"pad"_s, u"0.5"_s, u"3"_s});
    return made ? samples : QString();
}

} // namespace

// The tracker with the real recognizer on sound servers of the test's own:
// a synthesized voice says a question into the default microphone and the
// tracker files it; a server that comes up only after tracking started is
// listened to once it is there.
class SpokenActivityTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    PrivatePulseServer m_pulse;
    QTemporaryDir m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("needs pulseaudio and pactl");
        QVERIFY(m_folder.isValid());
        QVERIFY(m_fixture.start());
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
    }

    // Each phrase is filed on its own, classed, with only its own words.
    void spokenPhrasesAreFiled()
    {
        if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty() || QStandardPaths::findExecutable(u"sox"_s).isEmpty())
            QSKIP("needs espeak-ng and sox");
        const QString question = spoken(m_folder, u"what time is it"_s);
        const QString command = spoken(m_folder, u"show me the report"_s);
        QVERIFY(!question.isEmpty() && !command.isEmpty());
        const QString grammar = m_folder.filePath(u"phrases.gram"_s);
        QFile grammarFile(grammar);
        QVERIFY(grammarFile.open(QIODevice::WriteOnly));
        // No phrase begins with words as long as another whole phrase.
        grammarFile.write("#JSGF V1.0;\ngrammar phrases;\n"
                          "public <phrase> = what time is it | show me the report | the meeting went well;\n");
        grammarFile.close();
        const QString pipe = m_pulse.usePipeInput();
        QVERIFY(!pipe.isEmpty());

        m_fixture.backend().on("POST", u"/activity"_s, FakeBackend::Reply::json(201, R"({"success":true})"));
        const ScopedEnv audioSwitch("USE_AUDIO_RECORDING_MODULE", "true");
        PermissionManager permissions;
        MeetingRecorder meeting;
        ManualTimers timers;
        AudioActivityTracker::Dependencies dependencies;
        dependencies.permissionManager = &permissions;
        dependencies.meetingRecorder = &meeting;
        dependencies.account = &m_fixture.service();
        dependencies.timers = timers.factory();
        dependencies.makeRecognizer = [grammar](QObject *parent) {
            return SpeechRecognizerFactory::create(SpeechRecognizerFactory::defaultSettings(grammar), parent);
        };
        LogCapture log;
        AudioActivityTracker tracker(std::move(dependencies));
        permissions.updatePermissions(false, true);
        QTRY_VERIFY_WITH_TIMEOUT(tracker.isRecording(), 30'000);

        const auto heard = [&log] {
            return log.messages(Logger::Level::Debug, Logger::Category::Audio).filter(u"Partial transcript: "_s);
        };
        const auto say = [&](const QString &samples, const QString &phrase) {
            QProcess writer;
            writer.setStandardOutputFile(pipe);
            writer.start(u"cat"_s, {samples});
            QVERIFY(writer.waitForFinished(30'000));
            // The text settles on the whole phrase; then the pause comes on
            // the test's clock.
            const QString whole = u"Partial transcript: %1 characters"_s.arg(phrase.size());
            QTRY_VERIFY_WITH_TIMEOUT(heard().contains(whole), 30'000);
            QStringList settled;
            do {
                settled = heard();
                QTest::qWait(1500);
            } while (heard() != settled);
            QCOMPARE(settled.last(), whole);
            timers.advance(2s);
        };
        const auto filed = [this](int index) {
            return m_fixture.backend()
                .requestsTo(u"/activity"_s)
                .at(index)
                .jsonBody()
                .value(u"metadata"_s)
                .toObject()
                .value(u"activity_data"_s)
                .toObject();
        };

        say(question, u"what time is it"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.backend().requestsTo(u"/activity"_s).size(), 1, 10'000);
        QCOMPARE(filed(0).value(u"transcript"_s).toString(), u"what time is it"_s);
        QCOMPARE(filed(0).value(u"intent"_s).toString(), u"question"_s);

        say(command, u"show me the report"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.backend().requestsTo(u"/activity"_s).size(), 2, 10'000);
        QCOMPARE(filed(1).value(u"transcript"_s).toString(), u"show me the report"_s);
        QCOMPARE(filed(1).value(u"intent"_s).toString(), u"command"_s);

        permissions.updatePermissions(false, false);
        QVERIFY(!tracker.isRecording());
        QTRY_COMPARE(m_pulse.recordStreamCount(), 0);
    }

    // Speech tracking allowed while no sound server answers (the session's
    // comes up after the program): the start fails, is tried again on the
    // tracker's clock, and listens once the server is up.
    void listeningStartsOnceTheSoundServerIsUp()
    {
        // Set before the server exists, restored after it has gone.
        ScopedEnv pointedAway;
        PrivatePulseServer later;
        pointedAway.set("PULSE_SERVER", later.address().toUtf8());

        const ScopedEnv audioSwitch("USE_AUDIO_RECORDING_MODULE", "true");
        PermissionManager permissions;
        MeetingRecorder meeting;
        ManualTimers timers;
        AudioActivityTracker::Dependencies dependencies;
        dependencies.permissionManager = &permissions;
        dependencies.meetingRecorder = &meeting;
        dependencies.account = &m_fixture.service();
        dependencies.timers = timers.factory();
        LogCapture log;
        AudioActivityTracker tracker(std::move(dependencies));
        permissions.updatePermissions(false, true);
        const auto failures = [&log] {
            return log.messages(Logger::Level::Error, Logger::Category::Audio).filter(u"Failed to start audio capture: "_s);
        };
        QTRY_COMPARE_WITH_TIMEOUT(failures().size(), 1, 30'000);
        QVERIFY(!tracker.isRecording());

        QVERIFY2(later.start(), qPrintable(later.error()));
        timers.advance(AudioActivityTracker::firstRetryDelay);
        QTRY_VERIFY_WITH_TIMEOUT(tracker.isRecording(), 30'000);
        QTRY_COMPARE(later.recordStreamCount(), 1);
        QCOMPARE(failures().size(), 1);

        permissions.updatePermissions(false, false);
        QTRY_COMPARE(later.recordStreamCount(), 0);
    }
};

QTEST_GUILESS_MAIN(SpokenActivityTests)
#include "SpokenActivityTests.moc"
