/*
 * Checks PermissionManager against its environment switches and the user's flags. Each test sets
 * USE_SCREEN_CAPTURE_MODULE and USE_AUDIO_RECORDING_MODULE through ScopedEnv before making the
 * manager, because the manager reads and logs them when it is built. After a user update,
 * canRecordScreen and canRecordAudio must equal switch and user flag combined, and a change signal
 * fires only on a difference. The sync callback then runs later, from the event loop, with the raw
 * user flags. LogCapture collects Info lines in the Permission category so exact messages and
 * their counts can be compared.
 */
#include "ActivityTracking/Permissions/PermissionManager.h"

#include "KestrinShared/Models/User.h"
#include "LogCapture.h"
#include "ScopedEnv.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using Level = Logger::Level;
using Category = Logger::Category;

namespace {

// Builds a user whose screen and audio flags are the last two constructor arguments; an absent
// optional is passed through unchanged.
User userAllowing(std::optional<bool> screen, std::optional<bool> audio)
{
    return User(std::nullopt, QStringLiteral("user-1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, screen, audio);
}

} // namespace

// The build's switches and the user's consent, combined.
class PermissionManagerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only exactly "true" switches a module on.
    void switchesAreOnOnlyForExactlyTrue_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("true") << QByteArray("true") << true;
        // A null QByteArray marks the row where both variables are unset rather than set to an
        // empty value.
        QTest::newRow("unset") << QByteArray() << false;
        // Other letter case, a digit and a leading blank all read as off.
        QTest::newRow("TRUE") << QByteArray("TRUE") << false;
        QTest::newRow("True") << QByteArray("True") << false;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("leading blank") << QByteArray(" true") << false;
    }
    void switchesAreOnOnlyForExactlyTrue()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, on);
        ScopedEnv env;
        // Both switches get the same value, so one expected flag covers screen and audio.
        for (const char *name : {"USE_SCREEN_CAPTURE_MODULE", "USE_AUDIO_RECORDING_MODULE"}) {
            if (value.isNull())
                env.unset(name);
            else
                env.set(name, value);
        }
        // The capture must exist before the manager, since the initialization line is expected
        // from its construction.
        LogCapture capture;
        PermissionManager manager;
        QCOMPARE(manager.envScreenEnabled(), on);
        QCOMPARE(manager.envAudioEnabled(), on);
        // Both %1 take the same flag; for example, row "1" expects "Screen env: false, Audio env:
        // false".
        const QString flag = on ? QStringLiteral("true") : QStringLiteral("false");
        QCOMPARE(capture.count(Level::Info, Category::Permission,
                               QStringLiteral("PermissionManager initialized - Screen env: %1, Audio env: %1").arg(flag)),
                 1);

        // Even a user who allows both stays off when the switch is off.
        manager.updateUserPermissions(userAllowing(true, true));
        QCOMPARE(manager.canRecordScreen(), on);
        QCOMPARE(manager.canRecordAudio(), on);
    }

    // The published values change, and say so, only when they differ; the
    // store hears of the user's flags (not the combined values) afterwards,
    // on every update.
    void userUpdatesPublishAndSync()
    {
        // Screen switched on and audio off: for a user allowing both, screen becomes true and
        // audio stays false, so only the screen signal fires.
        const ScopedEnv screenOn("USE_SCREEN_CAPTURE_MODULE", "true");
        const ScopedEnv audioOff("USE_AUDIO_RECORDING_MODULE", "false");
        QList<QPair<bool, bool>> synced;
        // Records each sync as a (screen, audio) pair.
        PermissionManager manager([&synced](bool screen, bool audio) { synced.append({screen, audio}); });
        QSignalSpy screenChanged(&manager, &PermissionManager::canRecordScreenChanged);
        QSignalSpy audioChanged(&manager, &PermissionManager::canRecordAudioChanged);
        LogCapture capture;

        manager.updateUserPermissions(userAllowing(true, true));
        QCOMPARE(manager.canRecordScreen(), true);
        QCOMPARE(manager.canRecordAudio(), false);
        QCOMPARE(manager.currentUserPermissions(), std::make_pair(true, true));
        QCOMPARE(screenChanged.count(), 1);
        QCOMPARE(audioChanged.count(), 0);
        // The sync has not run when updateUserPermissions returns; the QTRY below waits for the
        // event loop to deliver it.
        QVERIFY(synced.isEmpty());
        // The three lines must appear in exactly this order: the call, the screen change, then the
        // summary.
        QCOMPARE(capture.messages(Level::Info, Category::Permission),
                 QStringList({QStringLiteral("🔄 updateUserPermissions called with user - allowScreen: true, allowAudio: true"),
                              QStringLiteral("Screen recording permission changed to: true"),
                              QStringLiteral("User permissions updated - Screen: true, Audio: true")}));
        QTRY_COMPARE(synced.size(), 1);
        QCOMPARE(synced.first(), qMakePair(true, true));
        // The sync log reports the user's flags, both true, even though audio is off by switch.
        QCOMPARE(capture.count(Level::Info, Category::Permission,
                               QStringLiteral("📱 Synced AppState - isScreenRecording: true, isContinuousRecording: true")),
                 1);

        // The same user again changes nothing here, but syncs again.
        capture.clear();
        // Identical flags give no change signal and no change log line, yet still queue another
        // sync.
        manager.updateUserPermissions(userAllowing(true, true));
        QCOMPARE(screenChanged.count(), 1);
        QCOMPARE(capture.linesContaining(QStringLiteral("permission changed")).size(), 0);
        QTRY_COMPARE(synced.size(), 2);

        // Absent flags count as no; the plain update syncs nothing.
        manager.updateUserPermissions(userAllowing(std::nullopt, std::nullopt));
        // With the user's screen flag absent, screen turns false although its switch is on.
        QCOMPARE(manager.canRecordScreen(), false);
        QCOMPARE(manager.currentUserPermissions(), std::make_pair(false, false));
        QTRY_COMPARE(synced.size(), 3);
        QCOMPARE(synced.last(), qMakePair(false, false));
        // updatePermissions sets the user flags directly, so screen is true again with its switch
        // on.
        manager.updatePermissions(true, false);
        QCOMPARE(manager.canRecordScreen(), true);
        // One turn of the event loop would run any queued sync; the count staying at 3 shows
        // updatePermissions queued none.
        QCoreApplication::processEvents();
        QCOMPARE(synced.size(), 3);
    }
};

QTEST_GUILESS_MAIN(PermissionManagerTests)
#include "PermissionManagerTests.moc"
