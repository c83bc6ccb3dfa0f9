/*
 * Unit tests for TaskScreenState, each run on a fresh AppState made by TaskScreenFixture. Each
 * test puts tasks into the store through listTasks, then reads the state's filtered, searched or
 * grouped views of them. Later store writes such as upsertTask and removeTask are checked to reach
 * the state's list and selection. Those checks use the state's taskChanged, tasksChanged and
 * selectedTaskChanged signals. One case reads the floating-button switch straight from the process
 * environment.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskScreenState.h"
#include "ScopedEnv.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// Which tasks the screen lists: the open and done filter, the search, the
// selected project and the grouping by project.
class TaskScreenStateTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fixture starts once for the whole class, and a failed start stops every test function
    // before it runs.
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_store = m_fixture.makeStore();
        // A new state is built for each test function, so filters, search text and selection set
        // by one test never carry into the next.
        m_state = std::make_unique<TaskScreenState>(*m_store, false);
    }

    void cleanup()
    {
        // The state is reset before the store it was constructed from, the reverse of the order in
        // init.
        m_state.reset();
        m_store.reset();
    }

    void startsLoadingWithTheDefaults()
    {
        // A state whose store has listed nothing yet reports loading, the "All" tab, the "others"
        // tag, the open-task filter and an empty list.
        QVERIFY(m_state->isLoading());
        QCOMPARE(m_state->selectedTab(), u"All"_s);
        QCOMPARE(m_state->selectedTag(), u"others"_s);
        QVERIFY(!m_state->showingDoneTasks());
        QVERIFY(m_state->tasks().isEmpty());
    }

    void statusFilter_data()
    {
        // Each row gives the middle task a status and says whether the open filter and the done
        // filter keep it. Anything unfinished counts as open, the "-" placeholder included.
        // Completed counts only as done, and cancelled appears under neither.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("listedOpen");
        QTest::addColumn<bool>("listedDone");
        QTest::newRow("not started") << "not_started" << true << false;
        QTest::newRow("in progress") << "in_progress" << true << false;
        QTest::newRow("no status") << "-" << true << false;
        QTest::newRow("completed") << "completed" << false << true;
        QTest::newRow("cancelled") << "cancelled" << false << false;
    }
    void statusFilter()
    {
        QFETCH(QString, status);
        QFETCH(bool, listedOpen);
        QFETCH(bool, listedDone);
        // The neighbours give each filter something else to keep, and only tasks.at(1) is
        // asserted.
        const QList<TaskItem> tasks{task(u"a"_s), task(u"x"_s, status), task(u"b"_s, u"completed"_s)};
        QCOMPARE(m_state->applyStatusFilter(tasks).contains(tasks.at(1)), listedOpen);
        // The same call on the same list now gives a different result, so applyStatusFilter uses
        // the state's current filter setting rather than an argument.
        m_state->setShowingDoneTasks(true);
        QCOMPARE(m_state->applyStatusFilter(tasks).contains(tasks.at(1)), listedDone);
    }

    void search_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // a: "Write report" / "for the board"; b: "Call  Anna" (two blanks); c: no title, "weekly REPORT".
        QTest::newRow("not searching") << false << "zzz" << QStringList{u"a"_s, u"b"_s, u"c"_s};
        // Empty text lists everything, and so does any text while searching is off: the text
        // filters only while isSearching is set.
        QTest::newRow("empty text") << true << "" << QStringList{u"a"_s, u"b"_s, u"c"_s};
        // Letter case is ignored, and the description is searched as well as the title. So c
        // matches through its description although its title is the "-" placeholder.
        QTest::newRow("capitals match small letters") << true << "REPORT" << QStringList{u"a"_s, u"c"_s};
        QTest::newRow("description") << true << "board" << QStringList{u"a"_s};
        // Blanks are neither trimmed nor collapsed, so two blanks match only b, whose title has
        // two in a row.
        QTest::newRow("two blanks as typed") << true << "  " << QStringList{u"b"_s};
        QTest::newRow("nothing") << true << "zzz" << QStringList{};
    }
    void search()
    {
        QFETCH(bool, searching);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        listTasks(*m_store, *m_state, {task(u"a"_s, u"not_started"_s, u"p1"_s, u"Write report"_s, u"-"_s, u"-"_s,
                                u"for the board"_s),
                           task(u"b"_s, u"not_started"_s, u"p1"_s, u"Call  Anna"_s),
                           task(u"c"_s, u"not_started"_s, u"p1"_s, u"-"_s, u"-"_s, u"-"_s, u"weekly REPORT"_s)});
        m_state->setIsSearching(searching);
        m_state->setSearchText(text);
        // All three tasks are open, so only the search narrows filteredTasks here.
        QCOMPARE(ids(m_state->filteredTasks()), expected);
    }

    void selectedProjectListsOnlyItsTasks()
    {
        m_store->setProjects({project(u"p1"_s), project(u"p2"_s)});
        listTasks(*m_store, *m_state, {task(u"a"_s, u"not_started"_s, u"p1"_s), task(u"b"_s, u"not_started"_s, u"p2"_s),
                           task(u"c"_s, u"not_started"_s, u"-"_s), task(u"d"_s, u"completed"_s, u"p2"_s)});
        // With p2 selected only b is left. a belongs to another project and c has none. d is in p2
        // but completed, so the open filter drops it.
        m_store->setSelectedProject(project(u"p2"_s));
        QCOMPARE(ids(m_state->filteredTasks()), QStringList{u"b"_s});
        // The search is applied on top of the project selection, not in place of it, so the result
        // is still b alone.
        m_state->setIsSearching(true);
        m_state->setSearchText(u"Task"_s);
        QCOMPARE(ids(m_state->filteredTasks()), QStringList{u"b"_s});
    }

    void grouping_data()
    {
        QTest::addColumn<QStringList>("projects");
        QTest::addColumn<QStringList>("expected"); // "project: tasks"
        // Groups follow the store's project order rather than the order of the tasks, and a
        // project with no listed task still gets an empty group.
        QTest::newRow("store order, empty groups kept")
            << QStringList{u"p2"_s, u"p1"_s, u"p3"_s}
            << QStringList{u"p2: b d"_s, u"p1: a"_s, u"p3: "_s};
        // When the store knows only p1, tasks of p2 and tasks without a project land in no group
        // rather than an extra one.
        QTest::newRow("unknown project in no group") << QStringList{u"p1"_s} << QStringList{u"p1: a"_s};
        QTest::newRow("no projects, no groups") << QStringList{} << QStringList{};
    }
    void grouping()
    {
        QFETCH(QStringList, projects);
        QFETCH(QStringList, expected);
        QList<Project> list;
        for (const QString &id : projects)
            list.append(project(id));
        m_store->setProjects(list);
        // e is completed, so the open filter drops it before grouping; p2 therefore lists b and d.
        // x has no project and appears in no group.
        listTasks(*m_store, *m_state, {task(u"a"_s, u"not_started"_s, u"p1"_s), task(u"b"_s, u"in_progress"_s, u"p2"_s),
                           task(u"x"_s, u"not_started"_s, u"-"_s), task(u"d"_s, u"-"_s, u"p2"_s),
                           task(u"e"_s, u"completed"_s, u"p2"_s)});
        QStringList groups;
        for (const auto &group : m_state->groupedTasksByProject())
            groups.append(group.first.id() + u": "_s + ids(group.second).join(u' '));
        QCOMPARE(groups, expected);
    }

    void floatingButtonFromTheProcessEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value"); // "<unset>" for no key
        QTest::addColumn<bool>("expected");
        // Only the exact lower-case word enables the button. Capitals, surrounding blanks, an
        // empty value, any other value and a missing key all read as false.
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("capital") << QByteArray("True") << false;
        QTest::newRow("blank around") << QByteArray(" true") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("other") << QByteArray("1") << false;
        QTest::newRow("unset") << QByteArray("<unset>") << false;
    }
    void floatingButtonFromTheProcessEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        ScopedEnv env;
        if (value == "<unset>")
            env.unset("USE_FLOATING_BUTTON");
        else
            env.set("USE_FLOATING_BUTTON", value);
        // The function is static and reads the variable at call time, so no state object is
        // involved.
        QCOMPARE(TaskScreenState::floatingButtonFromEnvironment(), expected);
    }

    void listedTasksAreTheStoresCopies()
    {
        listTasks(*m_store, *m_state, {task(u"a"_s, u"not_started"_s, u"p1"_s, u"Old"_s)});
        // The spies attach after listing, so they count only the upsert below.
        QSignalSpy changed(m_state.get(), &TaskScreenState::taskChanged);
        QSignalSpy listChanged(m_state.get(), &TaskScreenState::tasksChanged);
        m_store->upsertTask(task(u"a"_s, u"not_started"_s, u"p1"_s, u"New"_s));
        QCOMPARE(m_state->tasks().first().title(), std::optional<QString>(u"New"_s));
        // Changing an already listed task emits taskChanged once and tasksChanged not at all. The
        // list keeps its members and order while that entry picks up the store's new title.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(listChanged.count(), 0);
    }

    void storeEntriesJoinAndLeaveTheList_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QStringList>("expected");
        // Listed: a (3 January), b (2 January), c (unreadable time).
        QTest::newRow("newest first") << u"2025-01-04T00:00:00Z"_s << QStringList{u"new"_s, u"a"_s, u"b"_s, u"c"_s};
        // Times with and without milliseconds sort by their value alike.
        QTest::newRow("between") << u"2025-01-02T12:00:00.000Z"_s << QStringList{u"a"_s, u"new"_s, u"b"_s, u"c"_s};
        // The new task is placed newest first by creation time. The unreadable time sorts after
        // every readable one, so c stays last even when the new task is older than a and b.
        QTest::newRow("before the unreadable")
            << u"2024-01-01T00:00:00Z"_s << QStringList{u"a"_s, u"b"_s, u"new"_s, u"c"_s};
    }
    void storeEntriesJoinAndLeaveTheList()
    {
        QFETCH(QString, createdAt);
        QFETCH(QStringList, expected);
        listTasks(*m_store, *m_state,
                  {task(u"a"_s, u"not_started"_s, u"p1"_s, u"A"_s, u"2025-01-03T00:00:00.000Z"_s),
                   task(u"b"_s, u"not_started"_s, u"p1"_s, u"B"_s, u"2025-01-02T00:00:00Z"_s),
                   task(u"c"_s, u"not_started"_s, u"p1"_s, u"C"_s, u"garbage"_s)});
        m_store->upsertTask(task(u"new"_s, u"not_started"_s, u"p1"_s, u"New"_s, createdAt));
        QCOMPARE(m_state->taskIds(), expected);
        // Removing the store entry takes it out of the list, and the original order stays.
        m_store->removeTask(u"new"_s);
        QCOMPARE(m_state->taskIds(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    }

    void selectionHoldsTheIdAndReadsTheStore()
    {
        listTasks(*m_store, *m_state, {task(u"a"_s, u"not_started"_s, u"p1"_s, u"Old"_s)});
        m_state->setSelectedTaskId(u"a"_s);
        QSignalSpy selected(m_state.get(), &TaskScreenState::selectedTaskChanged);
        // Completing the selected task does not clear the selection. selectedTask still returns
        // the task with its new title, although the open filter no longer lists it.
        m_store->upsertTask(task(u"a"_s, u"completed"_s, u"p1"_s, u"New"_s));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(m_state->selectedTask()->title(), std::optional<QString>(u"New"_s));
        // Writing a different task leaves selectedTaskChanged unfired.
        m_store->upsertTask(task(u"b"_s));
        QCOMPARE(selected.count(), 1);
    }

private:
    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskScreenState> m_state;
};

QTEST_MAIN(TaskScreenStateTests)
#include "TaskScreenStateTests.moc"
