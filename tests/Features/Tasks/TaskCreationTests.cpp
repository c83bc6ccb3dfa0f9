/*
 * Checks TaskCreator. createNewTask takes the bar's text, puts a temporary task at the top of the
 * list at once, and posts it to "/create_task". On the reply it swaps in the backend's task; on
 * failure it removes the row and gives the text back. The creator reads its clock from a lambda
 * returning the fixed now(), so created times are predictable. Several tests delay the reply so
 * that a live event, a chat link or a reload lands while the request is still open. They then
 * check that the temporary row is matched and removed in each case.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskCreator.h"
#include "Features/Tasks/TaskLiveUpdates.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/TaskSuggestionOptions.h"
#include "Utilities/Notifications/NotificationCenter.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// A task typed into the bar: the temporary row, the "/create_task" request,
// and what each reply (or a failure) leaves on screen.
class TaskCreationTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_fixture.backend().clearRequests();
        m_store = m_fixture.makeStore();
        m_state = std::make_unique<TaskScreenState>(*m_store, false);
        m_state->setIsLoading(false);
        // The clock is fixed at 2026-12-01 10:00 UTC, so every created time below is known in
        // advance.
        m_creator = std::make_unique<TaskCreator>(*m_state, [] { return now(); });
    }

    void cleanup()
    {
        m_creator.reset();
        m_state.reset();
        m_store.reset();
    }

    void payload_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("projects");   // the store's projects
        QTest::addColumn<QString>("selectedProject"); // "-" for none
        QTest::addColumn<QString>("chosenProject");   // "-" for none
        QTest::addColumn<QString>("expectedProject"); // "-" for no "project_id"
        // The project is chosen in this order: the chip's project, then the sidebar's selection,
        // then the store's first project, and none when the store has none. So the first row falls
        // back to p1, and its text is trimmed.
        QTest::newRow("trimmed, default project") << "  Write report\n" << QStringList{u"p1"_s, u"p2"_s} << "-"
                                                  << "-" << "p1";
        QTest::newRow("selected project") << "Call" << QStringList{u"p1"_s, u"p2"_s} << "p2" << "-" << "p2";
        QTest::newRow("chosen project wins") << "Call" << QStringList{u"p1"_s, u"p2"_s} << "p2" << "p1" << "p1";
        QTest::newRow("no project at all") << "Call" << QStringList{} << "-" << "-" << "-";
    }
    void payload()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, projects);
        QFETCH(QString, selectedProject);
        QFETCH(QString, chosenProject);
        QFETCH(QString, expectedProject);
        QList<Project> list;
        for (const QString &id : projects)
            list.append(project(id));
        m_store->setProjects(list);
        if (selectedProject != u"-"_s)
            m_store->setSelectedProject(project(selectedProject));
        if (chosenProject != u"-"_s)
            m_state->setNewTaskProject(project(chosenProject));
        m_fixture.backend().on("POST", u"/create_task"_s,
                               FakeBackend::Reply::json(200, R"({"task_id":"real-1","chat_id":"c-1"})"));

        m_state->setNewTaskText(typed);
        m_creator->createNewTask();
        // At once: a temporary row at the top with the trimmed title, and an empty bar.
        QCOMPARE(m_state->tasks().size(), 1);
        const TaskItem temporary = m_state->tasks().first();
        QCOMPARE(temporary.title(), std::optional<QString>(typed.trimmed()));
        QCOMPARE(temporary.projectId(), given(expectedProject));
        // The temporary row's created time is one minute past the injected clock: 10:00 becomes
        // 10:01.
        QCOMPARE(temporary.createdAt(), std::optional<QString>(u"2026-12-01T10:01:00.000Z"_s));
        QVERIFY(m_state->newTaskText().isEmpty());
        QVERIFY(m_store->tasks().contains(temporary.taskId()));

        // The request is sent asynchronously, so its arrival is polled.
        QTRY_COMPARE(m_fixture.backend().requestsTo(u"/create_task"_s).size(), 1);
        const QJsonObject body = m_fixture.backend().requestsTo(u"/create_task"_s).first().jsonBody();
        QCOMPARE(body.value(u"task"_s).toString(), typed.trimmed());
        // The body always carries an empty description and chat_id, the "others" category and
        // send_initial_message true. project_id appears only when a project was chosen, and
        // scheduled_time is absent when there is no date.
        QCOMPARE(body.value(u"description"_s).toString(), QString());
        QCOMPARE(body.value(u"category"_s).toString(), u"others"_s);
        QCOMPARE(body.value(u"chat_id"_s).toString(), QString());
        QCOMPARE(body.value(u"send_initial_message"_s), QJsonValue(true));
        QCOMPARE(body.contains(u"project_id"_s), expectedProject != u"-"_s);
        if (expectedProject != u"-"_s)
            QCOMPARE(body.value(u"project_id"_s).toString(), expectedProject);
        QVERIFY(!body.contains(u"scheduled_time"_s));

        // The reply puts the real task in the temporary one's place and opens it.
        QTRY_COMPARE(ids(m_state->tasks()), QStringList{u"real-1"_s});
        const TaskItem created = m_state->tasks().first();
        QCOMPARE(created.chatId(), std::optional<QString>(u"c-1"_s));
        // The real task keeps the created time that was given to the temporary row.
        QCOMPARE(created.createdAt(), temporary.createdAt());
        QCOMPARE(m_state->selectedTask()->taskId(), u"real-1"_s);
        QVERIFY(m_store->showTaskDetail());
        QVERIFY(m_store->tasks().contains(u"real-1"_s));
        QVERIFY(!m_store->tasks().contains(temporary.taskId()));
        // No reminder without a date.
        QTest::qWait(50);
        QVERIFY(m_fixture.backend().requestsTo(u"/chat/message"_s).isEmpty());
    }

    void blankTextCreatesNothing()
    {
        // Blanks and a newline trim to empty, so no row is added and no request is sent; the wait
        // gives a stray request time to show up.
        m_state->setNewTaskText(u"  \n "_s);
        m_creator->createNewTask();
        QVERIFY(m_state->tasks().isEmpty());
        QTest::qWait(50);
        QVERIFY(m_fixture.backend().requestsTo(u"/create_task"_s).isEmpty());
    }

    void failedCreationGivesTheTitleBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A 200 reply without task_id counts as a failure, just like a 400.
        QTest::newRow("no task_id") << 200 << QByteArray(R"({"chat_id":"c-1"})");
        QTest::newRow("server error") << 400 << QByteArray(R"({"detail":"nope"})");
    }
    void failedCreationGivesTheTitleBack()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        listTasks(*m_store, *m_state, {task(u"a"_s)});
        m_fixture.backend().on("POST", u"/create_task"_s, FakeBackend::Reply::json(status, body));
        m_state->setNewTaskText(u" Plan trip "_s);
        m_creator->createNewTask();
        // Right after the call there are two rows, the listed task and the temporary one; after
        // the failure only "a" remains.
        QCOMPARE(m_state->tasks().size(), 2);
        QTRY_COMPARE(ids(m_state->tasks()), QStringList{u"a"_s});
        QCOMPARE(m_store->tasks().size(), 1);
        // The text comes back trimmed.
        QCOMPARE(m_state->newTaskText(), u"Plan trip"_s);
        // The creation's own error line gets the message, with this fixed prefix.
        QVERIFY(m_state->creationErrorMessage().startsWith(u"Couldn't create the task: "_s));
        QVERIFY(m_state->errorMessage().isEmpty()); // the list's own line stays free
        QVERIFY(!m_store->showTaskDetail());
    }

    void failureKeepsWhatWasTypedMeanwhile()
    {
        FakeBackend::Reply refused = FakeBackend::Reply::json(500, "{}");
        // The 200 ms delay leaves time to type "Second" before the failure arrives, and the
        // failure must not put "First" back over it.
        refused.delayMs = 200;
        m_fixture.backend().on("POST", u"/create_task"_s, refused);
        m_state->setNewTaskText(u"First"_s);
        m_creator->createNewTask();
        m_state->setNewTaskText(u"Second"_s);
        QTRY_VERIFY(!m_state->creationErrorMessage().isEmpty());
        QCOMPARE(m_state->newTaskText(), u"Second"_s);
    }

    // The chat may be linked before the creation reply names the task: the
    // store keeps it for that reply.
    void pendingChatIdReachesTheNewTask()
    {
        FakeBackend::Reply reply = FakeBackend::Reply::json(200, R"({"task_id":"real-2"})");
        reply.delayMs = 150;
        m_fixture.backend().on("POST", u"/create_task"_s, reply);
        TaskLiveUpdates live(*m_state, {});
        // TaskLiveUpdates is attached so that the posted TaskChatIdUpdated notice reaches the
        // screen.
        live.attach();
        m_state->setNewTaskText(u"Book flights"_s);
        m_creator->createNewTask();
        // As the chat screen does: the store first, then the notice.
        QVERIFY(!m_store->setTaskChatId(u"real-2"_s, u"chat-9"_s));
        NotificationCenter::defaultCenter().post(u"TaskChatIdUpdated"_s, nullptr,
                                                 {{u"taskId"_s, u"real-2"_s}, {u"chatId"_s, u"chat-9"_s}});
        QCOMPARE(m_store->chatAwaitingTask(u"real-2"_s), std::optional<QString>(u"chat-9"_s));
        QCOMPARE(m_state->tasks().size(), 1);
        // When the delayed reply names real-2, the waiting chat id is applied to the new task and
        // dropped from the store.
        QTRY_COMPARE(ids(m_state->tasks()), QStringList{u"real-2"_s});
        QCOMPARE(m_state->tasks().first().chatId(), std::optional<QString>(u"chat-9"_s));
        QVERIFY(!m_store->chatAwaitingTask(u"real-2"_s));
    }

    void createdEventBeforeTheReplyLeavesOneCopy()
    {
        FakeBackend::Reply reply = FakeBackend::Reply::json(200, R"({"task_id":"real-3","chat_id":"c-3"})");
        reply.delayMs = 150;
        m_fixture.backend().on("POST", u"/create_task"_s, reply);
        listTasks(*m_store, *m_state, {task(u"older"_s, u"not_started"_s, u"p1"_s, u"Older"_s, u"2026-11-01T00:00:00Z"_s)});
        TaskLiveUpdates live(*m_state, {});
        live.attach();
        m_state->setNewTaskText(u"Fresh"_s);
        m_creator->createNewTask();
        // The event's copy of the task has the same id and chat as the coming reply.
        const TaskItem fromEvent(u"real-3"_s, u"user-1"_s, u"Fresh"_s, QString(), u"2026-12-01T10:00:00.500Z"_s,
                                 TaskItem::TaskStatus::notStarted, u"others"_s, QList<SubTask>{}, false,
                                 u"c-3"_s, std::nullopt, std::nullopt, std::nullopt);
        // What the store does with the created event; the screen follows the store.
        m_store->upsertTask(fromEvent);
        // For a moment there are three rows: the older task, the temporary one and the event's
        // copy. The reply merges them into one row for real-3, which ends up first and selected.
        QCOMPARE(m_state->tasks().size(), 3);
        QTRY_COMPARE(ids(m_state->tasks()), (QStringList{u"real-3"_s, u"older"_s}));
        QCOMPARE(m_state->selectedTask()->taskId(), u"real-3"_s);
    }

    // The backend's task goes where its stand-in is by then, or first when a
    // reload dropped the stand-in; either way the stand-in leaves the store.
    void replyTakesTheStandInsPlace_data()
    {
        QTest::addColumn<bool>("reloaded");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a newer task came first") << false << QStringList{u"newer"_s, u"real-4"_s, u"a"_s};
        QTest::newRow("a reload dropped the stand-in") << true << QStringList{u"real-4"_s, u"a"_s};
    }
    void replyTakesTheStandInsPlace()
    {
        QFETCH(bool, reloaded);
        QFETCH(QStringList, expected);
        // The reply is delayed 150 ms so that a newer task or a reload can land first.
        FakeBackend::Reply reply = FakeBackend::Reply::json(200, R"({"task_id":"real-4"})");
        reply.delayMs = 150;
        m_fixture.backend().on("POST", u"/create_task"_s, reply);
        listTasks(*m_store, *m_state, {task(u"a"_s, u"not_started"_s, u"p1"_s, u"A"_s, u"2026-11-01T00:00:00Z"_s)});
        m_state->setNewTaskText(u"Fresh"_s);
        m_creator->createNewTask();
        const QString standIn = m_state->taskIds().first();
        if (reloaded) {
            // Listing only "a" drops the temporary row, so the reply's task has no row to replace
            // and goes first.
            m_store->setListedTaskIds(u"user-1"_s, {u"a"_s});
        } else {
            // A task created in 2027 sorts above the temporary row. The reply then replaces that
            // row in place, between "newer" and "a".
            m_store->upsertTask(task(u"newer"_s, u"not_started"_s, u"p1"_s, u"N"_s, u"2027-01-01T00:00:00Z"_s));
            QCOMPARE(m_state->taskIds(), (QStringList{u"newer"_s, standIn, u"a"_s}));
        }
        QTRY_VERIFY(m_store->tasks().contains(u"real-4"_s));
        QCOMPARE(m_state->taskIds(), expected);
        QVERIFY(!m_store->tasks().contains(standIn));
        QCOMPARE(m_state->selectedTask()->taskId(), u"real-4"_s);
    }

    void twoQuickCreationsEachFindTheirOwnRow()
    {
        // onSequence answers the first POST with "one" and the second with "two".
        m_fixture.backend().onSequence("POST", u"/create_task"_s,
                                       {FakeBackend::Reply::json(200, R"({"task_id":"one"})"),
                                        FakeBackend::Reply::json(200, R"({"task_id":"two"})")});
        m_state->setNewTaskText(u"First"_s);
        m_creator->createNewTask();
        m_state->setNewTaskText(u"Second"_s);
        m_creator->createNewTask();
        QCOMPARE(m_state->tasks().at(0).title(), std::optional<QString>(u"Second"_s));
        // The temporary ids this test meets contain a hyphen, while "one" and "two" do not. So the
        // check waits until both rows hold the backend's tasks.
        QTRY_VERIFY(!m_state->tasks().at(0).taskId().contains(u'-')
                    && !m_state->tasks().at(1).taskId().contains(u'-'));
        QStringList titles;
        for (const TaskItem &item : m_state->tasks())
            titles.append(item.title().value_or(QString()));
        // After both replies the titles keep their order, with Second above First.
        QCOMPARE(titles, (QStringList{u"Second"_s, u"First"_s}));
    }

    void suggestionChips_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("chatVisible");
        QTest::addColumn<QStringList>("expected");
        // chipCount gives four chips when the chat is hidden and three when it is visible.
        QTest::newRow("4 from the start") << 0 << false
                                          << QStringList{u"Search emails"_s, u"Send email"_s, u"Schedule meeting"_s,
                                                         u"Send file"_s};
        // From index 6, the three chips are options 6 and 7 and then option 0, so the list wraps
        // after eight options.
        QTest::newRow("3 wrapping") << 6 << true << QStringList{u"Tweet"_s, u"Create a doc"_s, u"Search emails"_s};
    }
    void suggestionChips()
    {
        QFETCH(int, index);
        QFETCH(bool, chatVisible);
        QFETCH(QStringList, expected);
        QStringList texts;
        for (const TaskSuggestionOption &option :
             TaskSuggestionOptions::shown(index, TaskSuggestionOptions::chipCount(chatVisible)))
            texts.append(option.text);
        QCOMPARE(texts, expected);
    }

private:
    // The fixed clock handed to TaskCreator in init.
    static QDateTime now() { return QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC); }

    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskScreenState> m_state;
    std::unique_ptr<TaskCreator> m_creator;
};

QTEST_MAIN(TaskCreationTests)
#include "TaskCreationTests.moc"
