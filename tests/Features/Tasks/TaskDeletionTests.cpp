/*
 * Tests how TaskDeleter removes tasks, either one row at a time with a DELETE to /api/tasks/<id>
 * or in bulk through the confirmation with a POST to /tasks/bulk-delete, against the fixture's
 * fake backend. Before each test, init builds a fresh store, screen state and deleter, and lists
 * tasks a, b and c in them. Each test then programs a backend reply, sets up selection or an open
 * panel, and waits for the deleter's task to finish. After that it checks the screen list, the
 * store, the panel, the error message and how many reloads the deleter asked for.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskDeleter.h"
#include "Features/Tasks/TaskScreenState.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// Deleting one task from its row and several through the confirmation.
class TaskDeletionTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        // Clears recorded requests so each test's requestsTo lookups see only its own traffic.
        m_fixture.backend().clearRequests();
        m_store = m_fixture.makeStore();
        m_state = std::make_unique<TaskScreenState>(*m_store, false);
        m_reloads = 0;
        // The reload callback only counts calls, so bulkReplies can assert exactly when the
        // deleter falls back to a reload.
        m_deleter = std::make_unique<TaskDeleter>(*m_state, m_fixture.account(), [this] { ++m_reloads; });
        const QList<TaskItem> tasks{task(u"a"_s), task(u"b"_s), task(u"c"_s)};
        // Seeds both the store and the screen state with a, b and c, so a removal can be checked
        // in each.
        listTasks(*m_store, *m_state, tasks);
    }

    void cleanup()
    {
        // Torn down in reverse order of construction: the deleter was handed the state, and the
        // state was handed the store.
        m_deleter.reset();
        m_state.reset();
        m_store.reset();
    }

    // Only 200 and 204 count as a removal. With 205 or 404 all three tasks stay and an error
    // message is set.
    void singleDeletion_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("removed");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("205") << 205 << false;
        QTest::newRow("404") << 404 << false;
    }
    void singleDeletion()
    {
        QFETCH(int, status);
        QFETCH(bool, removed);
        m_fixture.backend().on("DELETE", u"/api/tasks/b"_s, FakeBackend::Reply::text(status, ""));
        // Index 1 of the listed ids is b, so the task being deleted is also the open one.
        m_state->setSelectedTaskId(m_state->taskIds().at(1));
        m_store->setShowTaskDetail(true);

        waitForTask(m_deleter->deleteTask(u"b"_s));
        const QStringList expected = removed ? QStringList{u"a"_s, u"c"_s} : QStringList{u"a"_s, u"b"_s, u"c"_s};
        QCOMPARE(ids(m_state->tasks()), expected);
        QCOMPARE(m_store->tasks().contains(u"b"_s), !removed);
        // The open task's panel closes with it.
        QCOMPARE(m_store->showTaskDetail(), !removed);
        QCOMPARE(m_state->selectedTask().has_value(), !removed);
        QCOMPARE(m_state->errorMessage().isEmpty(), removed);
    }

    // Deleting c while a is open must not close a's panel or drop the selection.
    void deletingAnotherTaskLeavesThePanel()
    {
        m_fixture.backend().on("DELETE", u"/api/tasks/c"_s, FakeBackend::Reply::text(204, ""));
        m_state->setSelectedTaskId(m_state->taskIds().at(0));
        m_store->setShowTaskDetail(true);
        waitForTask(m_deleter->deleteTask(u"c"_s));
        QVERIFY(m_store->showTaskDetail());
        QCOMPARE(m_state->selectedTask()->taskId(), u"a"_s);
    }

    // A well-formed reply removes exactly the ids in deleted_tasks and skips unknown ones such as
    // zz, whatever success or deleted_count say. A failed_tasks entry shows an error without a
    // reload. A reply with a missing message, a text count, a failed entry without an error, or a
    // 400 status removes nothing, shows an error and reloads once.
    void bulkReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<int>("reloads");
        QTest::newRow("all deleted")
            << 200
            << QByteArray(R"({"success":true,"deleted_count":2,"deleted_tasks":["a","b"],"failed_tasks":[],)"
                          R"("message":"ok"})")
            << QStringList{u"c"_s} << false << 0;
        QTest::newRow("partial")
            << 200
            << QByteArray(R"({"success":false,"deleted_count":1,"deleted_tasks":["a"],)"
                          R"("failed_tasks":[{"task_id":"b","error":"locked"}],"message":"partial"})")
            << QStringList{u"b"_s, u"c"_s} << true << 0;
        QTest::newRow("success false with ids still removes")
            << 207
            << QByteArray(R"({"success":false,"deleted_count":5,"deleted_tasks":["b","zz"],"failed_tasks":[],)"
                          R"("message":"odd"})")
            << QStringList{u"a"_s, u"c"_s} << false << 0;
        QTest::newRow("missing message fails the whole")
            << 200
            << QByteArray(R"({"success":true,"deleted_count":2,"deleted_tasks":["a","b"],"failed_tasks":[]})")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << true << 1;
        QTest::newRow("count as text fails")
            << 200
            << QByteArray(R"({"success":true,"deleted_count":"2","deleted_tasks":["a"],"failed_tasks":[],)"
                          R"("message":"ok"})")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << true << 1;
        QTest::newRow("failed entry without error fails")
            << 200
            << QByteArray(R"({"success":true,"deleted_count":1,"deleted_tasks":["a"],)"
                          R"("failed_tasks":[{"task_id":"b"}],"message":"ok"})")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << true << 1;
        QTest::newRow("server error") << 400 << QByteArray("{}") << QStringList{u"a"_s, u"b"_s, u"c"_s} << true << 1;
    }
    void bulkReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, remaining);
        QFETCH(bool, errorShown);
        QFETCH(int, reloads);
        // Selection mode is switched on before picking a and b, as the confirmation flow would
        // leave it.
        m_fixture.backend().on("POST", u"/tasks/bulk-delete"_s, FakeBackend::Reply::json(status, reply));
        m_state->setIsSelecting(true);
        m_state->setSelectedTasks({u"a"_s, u"b"_s});

        waitForTask(m_deleter->deleteSelectedTasks());

        // The ids are sorted before comparing, because the order in which they are sent is not
        // fixed; the body must hold no key besides task_ids.
        const QJsonObject body = m_fixture.backend().requestsTo(u"/tasks/bulk-delete"_s).first().jsonBody();
        QStringList sent;
        for (const QJsonValue &id : body.value(u"task_ids"_s).toArray())
            sent.append(id.toString());
        sent.sort();
        QCOMPARE(sent, (QStringList{u"a"_s, u"b"_s}));
        QCOMPARE(body.keys(), QStringList{u"task_ids"_s});

        QCOMPARE(ids(m_state->tasks()), remaining);
        for (const QString &id : {u"a"_s, u"b"_s, u"c"_s})
            QCOMPARE(m_store->tasks().contains(id), remaining.contains(id));
        // Selection mode ends and the picked set empties in every row, whether or not deletion
        // succeeded.
        QVERIFY(!m_state->isSelecting());
        QVERIFY(m_state->selectedTasks().isEmpty());
        QCOMPARE(!m_state->errorMessage().isEmpty(), errorShown);
        // A failure reloads, so tasks the backend did delete leave the screen.
        QCOMPARE(m_reloads, reloads);
    }

    // Bulk deletion of the open task b closes its panel and clears the selected task, like single
    // deletion does.
    void bulkDeletionClosesTheOpenTasksPanel()
    {
        m_fixture.backend().on("POST", u"/tasks/bulk-delete"_s,
                               FakeBackend::Reply::json(200, R"({"success":true,"deleted_count":1,)"
                                                             R"("deleted_tasks":["b"],"failed_tasks":[],"message":""})"));
        m_state->setSelectedTaskId(m_state->taskIds().at(1));
        m_store->setShowTaskDetail(true);
        m_state->setSelectedTasks({u"b"_s});
        waitForTask(m_deleter->deleteSelectedTasks());
        QVERIFY(!m_store->showTaskDetail());
        QVERIFY(!m_state->selectedTask());
    }

    // With nothing picked, requestBulkDelete raises no confirmation and deleteSelectedTasks sends
    // no request; the 50 ms wait gives a stray request time to reach the backend before the check.
    void nothingPickedSendsNothing()
    {
        m_deleter->requestBulkDelete();
        QVERIFY(!m_state->showDeleteConfirmation());
        waitForTask(m_deleter->deleteSelectedTasks());
        QTest::qWait(50);
        QVERIFY(m_fixture.backend().requestsTo(u"/tasks/bulk-delete"_s).isEmpty());
        // Picking a single task is enough for the confirmation to appear.
        m_state->setSelectedTasks({u"a"_s});
        m_deleter->requestBulkDelete();
        QVERIFY(m_state->showDeleteConfirmation());
    }

    void confirmationText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // The count picks the singular for one and the plural otherwise.
        QTest::newRow("one") << 1 << u"Are you sure you want to delete 1 task?"_s;
        QTest::newRow("two") << 2 << u"Are you sure you want to delete 2 tasks?"_s;
    }
    void confirmationText()
    {
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(TaskDeleter::confirmationMessage(count), expected);
    }

private:
    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskScreenState> m_state;
    std::unique_ptr<TaskDeleter> m_deleter;
    // Counts calls of the reload callback given to the deleter; zeroed in init.
    int m_reloads = 0;
};

QTEST_MAIN(TaskDeletionTests)
#include "TaskDeletionTests.moc"
