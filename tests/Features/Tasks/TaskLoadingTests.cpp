/*
 * Tests of TaskListLoader filling the screen's list and the store from the fake backend's task
 * list path. Each test clears the backend's request log and builds a fresh store, state and
 * loader. Replies are scripted as plain, held, delayed or in sequence to cover a replaced store,
 * failures that keep the list, the summary log lines, a long list with a repeat, and overlapping
 * reload calls. Of overlapping loads only the newest applies, and loading stays on until that
 * newest one ends.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskListLoader.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Logging/Logger.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// Lets Logger::Level serve as a QTest data column.
Q_DECLARE_METATYPE(Logger::Level)

// Loading the task list: into the screen's list and the store, what a
// failure keeps, and loads that overlap.
class TaskLoadingTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        // Clears the request log so requestsTo counts only this test's requests, while the
        // projects reply set in start stays in place.
        m_fixture.backend().clearRequests();
        m_store = m_fixture.makeStore();
        m_state = std::make_unique<TaskScreenState>(*m_store, false);
        m_loader = std::make_unique<TaskListLoader>(*m_state, m_fixture.account());
    }

    void cleanup()
    {
        m_loader.reset();
        m_state.reset();
        m_store.reset();
    }

    void loadFillsTheListAndTheStore()
    {
        // "kept" is in the store but not in the reply, and b holds an older title. b is selected
        // to show that the selection follows the loaded copy.
        m_store->upsertTask(task(u"kept"_s));
        m_store->upsertTask(task(u"b"_s, u"not_started"_s, u"p1"_s, u"Old title"_s));
        m_state->setSelectedTaskId(u"b"_s);
        // The reply holds a with chat "  42 \n", b with a blank chat and a cancelled task. Only a
        // and b are listed, a first as the newer.
        m_fixture.backend().on(
            "GET", taskListPath,
            FakeBackend::Reply::json(200, taskListBody({task(u"a"_s, u"not_started"_s, u"p1"_s, u"A"_s,
                                                             u"2025-01-02T00:00:00Z"_s, u"  42 \n"_s),
                                                        task(u"b"_s, u"in_progress"_s, u"p1"_s, u"New title"_s,
                                                             u"2025-01-01T00:00:00Z"_s, u"  "_s),
                                                        task(u"gone"_s, u"cancelled"_s)})));
        waitForTask(m_loader->loadTasks());

        QCOMPARE(ids(m_state->tasks()), (QStringList{u"a"_s, u"b"_s}));
        QVERIFY(!m_state->isLoading());
        QVERIFY(m_store->tasks().contains(u"a"_s));
        // The load replaces what the store held: a task it no longer lists is gone.
        QVERIFY(!m_store->tasks().contains(u"kept"_s));
        QCOMPARE(m_state->selectedTask()->title(), std::optional<QString>(u"New title"_s));
        // Chat ids trimmed; a blank one is not registered.
        QTRY_COMPARE(m_store->trackedChatIds(), QStringList{u"42"_s});
    }

    // A reload takes out of the store what it no longer lists, so nothing
    // counts it on; a task written while the answer was on its way (one just
    // created) is newer than the answer and stays, as does everything when
    // the load fails.
    void aReloadReplacesTheLoadedTasks()
    {
        // The first load stores a and b. The second, failing with 500, must leave both in place.
        FakeBackend &backend = m_fixture.backend();
        backend.on("GET", taskListPath, FakeBackend::Reply::json(200, taskListBody({task(u"a"_s), task(u"b"_s)})));
        waitForTask(m_loader->loadTasks());
        QCOMPARE(m_store->tasks().size(), 2);

        backend.on("GET", taskListPath, FakeBackend::Reply::json(500, R"({"detail":"down"})"));
        waitForTask(m_loader->loadTasks());
        QCOMPARE(m_store->tasks().size(), 2);

        // A held reply lets a task be written between the request and its answer.
        FakeBackend::Reply held = FakeBackend::Reply::json(200, taskListBody({task(u"b"_s)}));
        held.held = true;
        backend.on("GET", taskListPath, held);
        QSignalSpy finished(m_loader.get(), &TaskListLoader::loadFinished);
        m_loader->reload();
        // Waits until the third request has reached the backend, so "new" is written after the
        // load began.
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestsTo(taskListPath).size(), 3, 10'000);
        m_store->upsertTask(task(u"new"_s));
        QCOMPARE(backend.releaseHeldReplies(), 1);
        QVERIFY(finished.wait(10'000));
        // The first argument of loadFinished is true on success.
        QCOMPARE(finished.first().first().toBool(), true);

        // The answer lists only b, so a is dropped while "new", written during the wait, stays.
        QStringList stored = m_store->tasks().keys();
        stored.sort();
        QCOMPARE(stored, (QStringList{u"b"_s, u"new"_s}));
    }

    void aLoadLogsOneSummaryLine_data()
    {
        QTest::addColumn<Logger::Level>("level");
        QTest::addColumn<int>("perTaskLines");
        QTest::newRow("info") << Logger::Level::Info << 0;
        QTest::newRow("debug") << Logger::Level::Debug << 4 * 3; // two of the fetch, two of the list
    }

    void aLoadLogsOneSummaryLine()
    {
        QFETCH(Logger::Level, level);
        QFETCH(int, perTaskLines);
        // Only a has a chat ("7") and its creation time is left out, which gives the "(1 with a
        // chat)" in the summary.
        m_fixture.backend().on("GET", taskListPath,
                               FakeBackend::Reply::json(200, taskListBody({task(u"a"_s, u"not_started"_s, u"p1"_s,
                                                                                u"A"_s, u"-"_s, u"7"_s),
                                                                           task(u"b"_s), task(u"c"_s)})));
        LogCapture log(level);
        waitForTask(m_loader->loadTasks());

        QCOMPARE(log.messages(Logger::Level::Info, Logger::Category::Task).filter(u"Loaded "_s),
                 QStringList{u"Loaded 3 tasks into the list (1 with a chat)"_s});
        // At Info no per-task line appears. Per-task lines start with "  [" and are logged only at
        // Debug.
        QCOMPARE(log.messages(Logger::Level::Info, Logger::Category::Task).filter(u"] "_s), QStringList{});
        QCOMPARE(log.messages(Logger::Level::Debug, Logger::Category::Task).filter(u"  ["_s).size(), perTaskLines);
    }

    void aLongListReachesTheStoreAndTheListWhole()
    {
        QList<TaskItem> tasks;
        // The ids are padded to five digits (t00000 to t12344) and every task has the same time,
        // so the expected order is the order sent.
        for (int i = 0; i < 12'345; ++i)
            tasks.append(task(u"t%1"_s.arg(i, 5, 10, QChar(u'0')), u"not_started"_s, u"p1"_s, u"T"_s,
                              u"2025-01-01T00:00:00Z"_s));
        // A task the backend repeats in a later slice is listed once, where it came first.
        QList<TaskItem> sent = tasks;
        // Inserts a second t00003 at position 7000; it must neither be listed twice nor add a
        // store entry.
        sent.insert(7'000, tasks.at(3));
        m_fixture.backend().on("GET", taskListPath, FakeBackend::Reply::json(200, taskListBody(sent)));
        waitForTask(m_loader->loadTasks());

        QCOMPARE(m_state->taskIds(), ids(tasks));
        QCOMPARE(m_store->tasks().size(), tasks.size());
        // The listed ids are kept per user: user-1 has all of them and any other user has none.
        QCOMPARE(m_store->listedTaskIds(u"user-1"_s), ids(tasks));
        QVERIFY(m_store->listedTaskIds(u"someone-else"_s).isEmpty());
        QVERIFY(!m_state->isLoading());
    }

    void failedLoadKeepsTheListAndShowsTheErrorLine()
    {
        // The first call gets the good reply and the second the 400.
        m_fixture.backend().onSequence("GET", taskListPath,
                                       {FakeBackend::Reply::json(200, taskListBody({task(u"a"_s)})),
                                        FakeBackend::Reply::json(400, R"({"detail":"bad"})")});
        waitForTask(m_loader->loadTasks());
        QCOMPARE(ids(m_state->tasks()), QStringList{u"a"_s});
        QVERIFY(m_state->errorMessage().isEmpty());

        LogCapture log;
        waitForTask(m_loader->loadTasks());
        QCOMPARE(ids(m_state->tasks()), QStringList{u"a"_s});
        // The failed load keeps task a and shows the error text, and exactly one failure line is
        // logged.
        QVERIFY(m_state->errorMessage().startsWith(u"Couldn't load your tasks: "_s));
        QVERIFY(!m_state->isLoading());
        QCOMPARE(log.linesContaining(u"Failed to fetch tasks from backend: "_s).size(), 1);

        // The next good load takes the line away.
        m_fixture.backend().on("GET", taskListPath, FakeBackend::Reply::json(200, taskListBody({task(u"b"_s)})));
        waitForTask(m_loader->loadTasks());
        QVERIFY(m_state->errorMessage().isEmpty());
        QCOMPARE(ids(m_state->tasks()), QStringList{u"b"_s});
    }

    void onlyTheNewestOfOverlappingLoadsApplies()
    {
        // The first request is answered after 600 ms and the second after 100 ms, so the newer
        // load answers first.
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, taskListBody({task(u"old"_s)}));
        slow.delayMs = 600;
        FakeBackend::Reply fast = FakeBackend::Reply::json(200, taskListBody({task(u"new"_s)}));
        fast.delayMs = 100;
        m_fixture.backend().onSequence("GET", taskListPath, {slow, fast});

        QSignalSpy finished(m_loader.get(), &TaskListLoader::loadFinished);
        m_loader->reload();
        // Waits for the first request so the slow reply is bound to it before the second reload.
        QTRY_COMPARE(m_fixture.backend().requestsTo(taskListPath).size(), 1);
        m_loader->reload();
        // The newest load's finish is the one signal counted while the older load is still out.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(ids(m_state->tasks()), QStringList{u"new"_s});
        QVERIFY(!m_state->isLoading());

        // The older answer arrives last and changes nothing.
        QTest::qWait(700);
        QCOMPARE(ids(m_state->tasks()), QStringList{u"new"_s});
        QVERIFY(!m_store->tasks().contains(u"old"_s));
    }

    void loadingStaysOnUntilTheNewestEnds()
    {
        // This time the older load answers first (150 ms) and the newer one at 800 ms.
        FakeBackend::Reply fast = FakeBackend::Reply::json(200, taskListBody({task(u"old"_s)}));
        fast.delayMs = 150;
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, taskListBody({task(u"new"_s)}));
        slow.delayMs = 800;
        m_fixture.backend().onSequence("GET", taskListPath, {fast, slow});
        m_loader->reload();
        QTRY_COMPARE(m_fixture.backend().requestsTo(taskListPath).size(), 1);
        m_loader->reload();
        QTest::qWait(300);
        // The first answer came, but a newer load is still out.
        QVERIFY(m_state->isLoading());
        // The older answer was discarded, so the list is still empty while loading stays on.
        QVERIFY(m_state->tasks().isEmpty());
        QTRY_VERIFY(!m_state->isLoading());
        QCOMPARE(ids(m_state->tasks()), QStringList{u"new"_s});
    }

private:
    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskScreenState> m_state;
    std::unique_ptr<TaskListLoader> m_loader;
};

// Runs the test class with a QApplication.
QTEST_MAIN(TaskLoadingTests)
#include "TaskLoadingTests.moc"
