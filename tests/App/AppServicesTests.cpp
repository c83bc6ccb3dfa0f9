#include "ScopedEnv.h"
#include "ActivityTracking/ScreenRecording/ScreenRecorder.h"
#include "App/AppServices.h"
#include "AppState/AppState.h"
#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingRecorder.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

class AppServicesTests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_homeEnv.emplace("HOME", QFile::encodeName(m_home.path()));
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    }

    // What shared() hands out is the shell's instance while the shell
    // lives, and the screen recorder waits for its first use.
    void sharedFindsTheShellsServices()
    {
        {
            AppServices services({});
            QCOMPARE(&AppState::shared(), &services.store());
            QCOMPARE(&MeetingRecorder::shared(), &services.meetingRecorder());
            QCOMPARE(&ContinuousRecorder::shared(), &services.continuousRecorder());
            QCOMPARE(services.screenRecorderIfMade(), nullptr);
            QCOMPARE(ScreenRecorder::sharedIfMade(), nullptr);

            ScreenRecorder &screen = ScreenRecorder::shared();
            QCOMPARE(services.screenRecorderIfMade(), &screen);
            QCOMPARE(ScreenRecorder::sharedIfMade(), &screen);
            QCOMPARE(&ScreenRecorder::shared(), &screen);
        }
        // Gone with the shell: nothing made one of its own meanwhile.
        QCOMPARE(ScreenRecorder::sharedIfMade(), nullptr);
    }

private:
    QTemporaryDir m_home;
    std::optional<ScopedEnv> m_homeEnv;
};

QTEST_MAIN(AppServicesTests)
#include "AppServicesTests.moc"
