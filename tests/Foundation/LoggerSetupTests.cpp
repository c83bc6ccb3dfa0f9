/*
 * Tests the start-up logger configuration and the task-operation helper. The shared Logger starts
 * at Info, and configureMacOSLogger sets the minimum level from the v variable. logTaskOperation
 * writes one Info line in the task category, and the tail of that line depends on which optional
 * parts are given.
 */
#include "Foundation/Logging/LoggerSetup.h"

#include "Foundation/Logging/Logger.h"

#include "LogCapture.h"
#include "ScopedEnv.h"

#include <QTest>

class LoggerSetupTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test functions run in declaration order, so this one sees the level before any
    // minimumLevelFromVerbosity row has changed it.
    void startsAtInfoLevel()
    {
        // Before the start-up hook runs, debug lines are dropped.
        QCOMPARE(Logger::shared().minLogLevel(), Logger::Level::Info);
    }

    void minimumLevelFromVerbosity_data()
    {
        QTest::addColumn<QByteArray>("v");
        QTest::addColumn<int>("expected");

        // The unset row still sets v, to a value that is not a number, so that a v from the env
        // files cannot take effect; the level then falls back to Debug.
        QTest::newRow("unset") << QByteArray() << int(Logger::Level::Debug);
        // Only whole numbers from 0 to 3 pick a level: 0 Error, 1 Warning, 2 Info, 3 Debug. A plus
        // sign is accepted, while negatives, words, fractions and blanks fall back to Debug.
        QTest::newRow("0") << QByteArray("0") << int(Logger::Level::Error);
        QTest::newRow("1") << QByteArray("1") << int(Logger::Level::Warning);
        QTest::newRow("+1") << QByteArray("+1") << int(Logger::Level::Warning);
        QTest::newRow("2") << QByteArray("2") << int(Logger::Level::Info);
        QTest::newRow("3") << QByteArray("3") << int(Logger::Level::Debug);
        QTest::newRow("negative") << QByteArray("-1") << int(Logger::Level::Debug);
        QTest::newRow("letters") << QByteArray("two") << int(Logger::Level::Debug);
        QTest::newRow("fraction") << QByteArray("1.5") << int(Logger::Level::Debug);
        QTest::newRow("blank inside") << QByteArray(" 1") << int(Logger::Level::Debug);
    }

    void minimumLevelFromVerbosity()
    {
        QFETCH(QByteArray, v);
        QFETCH(int, expected);

        // The process environment wins over the shipped env files.
        ScopedEnv env;
        if (v.isEmpty())
            env.set("v", "not-a-level");
        else
            env.set("v", v);
        configureMacOSLogger();
        QCOMPARE(int(Logger::shared().minLogLevel()), expected);
    }

    void taskOperationLine_data()
    {
        QTest::addColumn<std::optional<QString>>("taskId");
        QTest::addColumn<std::optional<QString>>("details");
        QTest::addColumn<QString>("expectedEnd");

        QTest::newRow("id only") << std::optional<QString>(QStringLiteral("t1")) << std::optional<QString>()
                                 << "- Task deleted (ID: t1)";
        QTest::newRow("details only") << std::optional<QString>() << std::optional<QString>(QStringLiteral("ok"))
                                      << "- Task deleted: ok";
        QTest::newRow("both") << std::optional<QString>(QStringLiteral("t1"))
                              << std::optional<QString>(QStringLiteral("ok")) << "- Task deleted (ID: t1): ok";
        // Each part that is present is added at the end: the ID in parentheses, then a colon and
        // the details.
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "- Task deleted";
    }

    void taskOperationLine()
    {
        QFETCH(std::optional<QString>, taskId);
        QFETCH(std::optional<QString>, details);
        QFETCH(QString, expectedEnd);

        LogCapture capture;
        logTaskOperation(QStringLiteral("deleted"), taskId, details);
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(expectedEnd), qPrintable(lines.first()));
        // The call site shown is inside LoggerSetup.cpp, the helper's own file, not this test.
        QVERIFY(lines.first().contains(QStringLiteral("INFO 📝 TASK [LoggerSetup.cpp:")));
    }
};

QTEST_GUILESS_MAIN(LoggerSetupTests)
#include "LoggerSetupTests.moc"
