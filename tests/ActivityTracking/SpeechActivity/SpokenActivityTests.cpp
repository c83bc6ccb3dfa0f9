#include "AccountServiceFixture.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/SpeechActivity/AudioActivityTracker.h"
#include "Features/Meetings/Recording/MeetingRecorder.h"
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

} // namespace

// A synthesized voice says a question into the default microphone of a
// sound server of the test's own; the real recognizer hears it and the
// tracker files it.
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
        if (!PrivatePulseServer::isInstalled() || QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()
            || QStandardPaths::findExecutable(u"sox"_s).isEmpty())
            QSKIP("needs pulseaudio, pactl, espeak-ng and sox");
        QVERIFY(m_folder.isValid());
        QVERIFY(m_fixture.start());
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
    }

    void aSpokenQuestionIsFiled()
    {
        const QString wav = m_folder.filePath(u"phrase.wav"_s);
        const QString samples = m_folder.filePath(u"phrase.raw"_s);
        QVERIFY(run(u"espeak-ng"_s, {u"-w"_s, wav, u"what time is it"_s}));
        // 16 kHz mono 16-bit, with silence around it so the pause can come.
        QVERIFY(run(u"sox"_s, {wav, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, u"-b"_s, u"16"_s, u"-e"_s,
                               u"signed-integer"_s, u"-t"_s, u"raw"_s, samples, u"pad"_s, u"0.5"_s, u"3"_s}));
        const QString grammar = m_folder.filePath(u"phrases.gram"_s);
        QFile grammarFile(grammar);
        QVERIFY(grammarFile.open(QIODevice::WriteOnly));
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

        QProcess writer;
        writer.setStandardOutputFile(pipe);
        writer.start(u"cat"_s, {samples});
        // The whole phrase heard (no other phrase of the grammar has a
        // 15-character beginning), then the pause on the test's clock.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.count(Logger::Level::Debug, Logger::Category::Audio, u"Partial transcript: 15 characters"_s) > 0,
            30'000);
        timers.advance(2s);

        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.backend().requestsTo(u"/activity"_s).size(), 1, 10'000);
        const QJsonObject activity = m_fixture.backend()
                                         .requestsTo(u"/activity"_s)
                                         .first()
                                         .jsonBody()
                                         .value(u"metadata"_s)
                                         .toObject()
                                         .value(u"activity_data"_s)
                                         .toObject();
        QCOMPARE(activity.value(u"transcript"_s).toString(), u"what time is it"_s);
        QCOMPARE(activity.value(u"intent"_s).toString(), u"question"_s);

        permissions.updatePermissions(false, false);
        QVERIFY(!tracker.isRecording());
        QTRY_COMPARE(m_pulse.recordStreamCount(), 0);
        writer.waitForFinished(10'000);
    }
};

QTEST_GUILESS_MAIN(SpokenActivityTests)
#include "SpokenActivityTests.moc"
