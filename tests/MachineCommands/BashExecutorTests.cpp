/*
 * Runs real shell commands through BashExecutor and checks the CommandResult each yields. Success
 * follows the exit status, standard output and standard error come back as output and error, and
 * failures are logged under the command category. Each test waits on the executor's task with a
 * bounded timeout, so a hang fails instead of blocking the run. Further cases cover output larger
 * than a pipe holds, a closed standard input, and a shell path that cannot be started.
 */
#include "LogCapture.h"
#include "WaitForTask.h"

#include "MachineCommands/BashExecutor.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// Long enough for any of these commands, far shorter than a hang.
constexpr int commandTimeoutMs = 10'000;

QVariant errorOf(const CommandResult &result)
{
    // Turns the optional error into a QVariant, invalid when absent, so it compares directly with
    // the data column.
    return result.error ? QVariant(*result.error) : QVariant();
}

} // namespace

class BashExecutorTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultFollowsStatusAndStreams_data();
    void resultFollowsStatusAndStreams();
    void largeOutputOnBothPipesComesBackWhole();
    void standardInputIsAtEndOfFile_data();
    void standardInputIsAtEndOfFile();
    void shellThatCannotStartIsAFailure();
};

void BashExecutorTests::resultFollowsStatusAndStreams_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QVariant>("error"); // invalid: absent
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("output") << u"echo hello"_s << true << u"hello\n"_s << QVariant() << QStringList();
    QTest::newRow("UTF-8 output") << u"printf 'h\\303\\251'"_s << true << u"hé"_s << QVariant() << QStringList();
    // Text on standard error fills error without turning success off; only the status decides
    // success.
    QTest::newRow("standard error at status 0")
        << u"printf warn >&2"_s << true << QString() << QVariant(u"warn"_s) << QStringList();
    // A non-zero status with empty standard error leaves error absent; the status appears only in
    // the log.
    QTest::newRow("status 3, nothing on standard error")
        << u"exit 3"_s << false << QString() << QVariant() << QStringList {u"Command failed with status: 3"_s};
    QTest::newRow("failure with both streams")
        << u"printf out; printf err >&2; exit 2"_s << false << u"out"_s << QVariant(u"err"_s)
        << QStringList {u"Command failed with status: 2"_s};
    // Bytes that are not valid UTF-8 give empty output and no error in the expected columns, while
    // status 0 still counts as success.
    QTest::newRow("invalid UTF-8 on both streams")
        << u"printf 'a\\377'; printf 'b\\376' >&2"_s << true << QString() << QVariant() << QStringList();
    // The shell kills itself, and the logged status is the signal's number.
    QTest::newRow("killed by a signal")
        << u"kill -KILL $$"_s << false << QString() << QVariant() << QStringList {u"Command failed with status: 9"_s};
}

void BashExecutorTests::resultFollowsStatusAndStreams()
{
    QFETCH(QString, command);
    QFETCH(bool, success);
    QFETCH(QString, output);
    QFETCH(QVariant, error);
    QFETCH(QStringList, logged);

    const LogCapture log;
    const BashExecutor executor;
    const CommandResult result = waitForTask(executor.execute(command), commandTimeoutMs);

    QCOMPARE(result.success, success);
    QCOMPARE(result.output, output);
    QCOMPARE(errorOf(result), error);
    QCOMPARE(log.messages(Level::Error, Category::Command), logged);
    // A plain command carries none of the id or image fields a result can hold.
    QVERIFY(!result.commandId && !result.toolUseId && !result.imageUrl && !result.screenshotDataUrl);
}

void BashExecutorTests::largeOutputOnBothPipesComesBackWhole()
{
    // Both streams at once, each far beyond what a pipe buffers.
    constexpr int size = 300'000;
    // The two writers run concurrently, so a reader that drained one pipe to the end before the
    // other would leave the other writer blocked on a full pipe. wait keeps the shell alive until
    // both have finished.
    const QString command = u"head -c %1 /dev/zero | tr '\\0' o & head -c %1 /dev/zero | tr '\\0' e >&2; wait"_s.arg(size);

    const BashExecutor executor;
    const CommandResult result = waitForTask(executor.execute(command), commandTimeoutMs);

    QVERIFY(result.success);
    QCOMPARE(result.output, QString(size, u'o'));
    QCOMPARE(result.error.value_or(QString()), QString(size, u'e'));
}

void BashExecutorTests::standardInputIsAtEndOfFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("success");

    QTest::newRow("cat") << u"cat"_s << true;
    // read fails at end of file, so a closed standard input gives a non-zero status quickly, while
    // cat succeeds on empty input.
    QTest::newRow("read") << u"read line"_s << false;
}

void BashExecutorTests::standardInputIsAtEndOfFile()
{
    QFETCH(QString, command);
    QFETCH(bool, success);

    const BashExecutor executor;
    QElapsedTimer clock;
    clock.start();
    const CommandResult result = waitForTask(executor.execute(command), commandTimeoutMs);

    // Well under the task timeout, so an input left open is told apart from a slow command.
    QVERIFY2(clock.elapsed() < 5000, "the command waited for input");
    QCOMPARE(result.success, success);
    QCOMPARE(result.output, QString());
}

void BashExecutorTests::shellThatCannotStartIsAFailure()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const LogCapture log;
    const BashExecutor executor(dir.filePath(u"no-such-shell"_s));

    const CommandResult result = waitForTask(executor.execute(u"true"_s), commandTimeoutMs);

    QVERIFY(!result.success);
    QCOMPARE(result.output, QString());
    // The launch reason comes from the system and varies. It is cut off the error, then required
    // to be non-empty and to appear both there and in the log line, which uses a different prefix.
    const QString reason = result.error.value_or(QString()).mid(QStringLiteral("Failed to launch command: ").size());
    QVERIFY(!reason.isEmpty());
    QCOMPARE(result.error, u"Failed to launch command: "_s + reason);
    QCOMPARE(log.messages(Level::Error, Category::Command), QStringList {u"Failed to launch bash command: "_s + reason});
}

QTEST_GUILESS_MAIN(BashExecutorTests)
#include "BashExecutorTests.moc"
