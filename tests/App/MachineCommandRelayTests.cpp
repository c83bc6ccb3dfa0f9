/*
 * Tests the relay that hands each machine command the store emits to the command function it was
 * built with. The first test holds every command on a shared gate signal to prove a second command
 * starts while the first is still suspended, and that the name and parameters arrive unchanged.
 * The second test gives a command function that throws and waits for the relay's log line. Each
 * test takes a fresh store from a fixture started once for the class.
 */
#include "AppStateFixture.h"
#include "LogCapture.h"

#include "App/MachineCommandRelay.h"
#include "AppState/AppState.h"

#include <QTest>

#include <QCoro/QCoroSignal>

#include <stdexcept>

using namespace Qt::StringLiterals;

// The signed-in set-up's relay of the stream's machine commands: each one
// runs on its own, side by side, and a failing one is only logged.
class CommandGate : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // Every suspended command awaits this one signal, so a single emit resumes them all together.
    void opened();
};

class MachineCommandRelayTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void commandsRunSideBySide()
    {
        auto store = m_fixture.makeStore();
        CommandGate gate;
        QList<QPair<QString, QJsonObject>> commands;
        int running = 0;
        int mostAtOnce = 0;
        // The lambda stores what it was called with, counts itself as running, then stays
        // suspended until the gate opens.
        MachineCommandRelay relay(*store, [&](QString command, QJsonObject parameters) -> QCoro::Task<> {
            commands.append({command, parameters});
            // mostAtOnce only reaches 2 if the second command starts before the first one resumes,
            // since running drops only after the gate.
            mostAtOnce = std::max(mostAtOnce, ++running);
            co_await qCoro(&gate, &CommandGate::opened);
            --running;
        });
        const QJsonObject parameters{{u"chat_id"_s, u"c1"_s}, {u"path"_s, u"/tmp/a"_s}};
        Q_EMIT store->machineCommandReceived(u"read_file"_s, parameters);
        Q_EMIT store->machineCommandReceived(u"run_bash"_s, parameters);
        // This is checked straight after the emits with no waiting, so each command must have run
        // up to its co_await during the emit itself.
        QCOMPARE(commands.size(), 2);
        QCOMPARE(mostAtOnce, 2);
        QCOMPARE(commands.first().first, u"read_file"_s);
        QCOMPARE(commands.first().second, parameters);
        Q_EMIT gate.opened();
        // QTRY because the resumed commands may finish on a later pass of the event loop.
        QTRY_COMPARE(running, 0);
    }

    void aFailingCommandIsLogged()
    {
        auto store = m_fixture.makeStore();
        LogCapture log;
        MachineCommandRelay relay(*store, [](QString, QJsonObject) -> QCoro::Task<> {
            throw std::runtime_error("no such file");
            // The co_return makes the lambda a coroutine, so the throw is stored in the returned
            // task instead of escaping the relay's call.
            co_return;
        });
        Q_EMIT store->machineCommandReceived(u"read_file"_s, {});
        // The expected line is the prefix followed by the exception's what() text, logged exactly
        // once.
        QTRY_COMPARE(log.linesContaining(u"[RUN_COMMAND] Command failed: no such file"_s).size(), 1);
    }

private:
    AppStateFixture m_fixture;
};

QTEST_MAIN(MachineCommandRelayTests)
#include "MachineCommandRelayTests.moc"
