/*
 * Tests how a store made by AppStateFixture handles writes to single tasks. Per-task observers
 * registered with observeTask are tied to a QObject context. The taskChanged, tasksChanged and
 * taskStatusChanged signals report what changed, and the taskAddedFirst and taskReplaced signals
 * place a task in a list. A chat linked to a task that is not yet stored waits until replaceTask
 * brings that task in. Other tests check that projectsChanged fires only on a real difference, and
 * that clearAccountTasks leaves nothing of the account and lowers the listed flag before the
 * sidebar hears of it.
 */
#include "AppStateFixture.h"

#include "AppState/AppState.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// One task written at a time: who hears of it, and what the whole-list
// signals still say; the projects announced when they change.
namespace {

// Only id, owner, title and a not-started status are set; every other field is empty.
TaskItem task(const QString &id, const QString &title)
{
    return TaskItem(id, u"user-1"_s, title, std::nullopt, std::nullopt, TaskItem::TaskStatus::notStarted,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

class AppStateTaskEntryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void onlyThatTasksObserversHear()
    {
        auto store = m_fixture.makeStore();
        QObject context;
        int one = 0;
        int two = 0;
        // Both observers share one context, so only the task id tells them apart.
        store->observeTask(u"t1"_s, &context, [&one] { ++one; });
        store->observeTask(u"t2"_s, &context, [&two] { ++two; });
        QSignalSpy entry(store.get(), &AppState::taskChanged);
        QSignalSpy whole(store.get(), &AppState::tasksChanged);

        store->upsertTask(task(u"t1"_s, u"A"_s));
        QCOMPARE(one, 1);
        QCOMPARE(two, 0);
        QCOMPARE(entry.size(), 1);
        QCOMPARE(entry.first().first().toString(), u"t1"_s);
        QCOMPARE(whole.size(), 1);
        // Any default would do here; "x" only makes a missing t1 fail the title check.
        QCOMPARE(store->tasks().value(u"t1"_s, task(u"x"_s, u"x"_s)).title(), std::optional<QString>(u"A"_s));

        // Writing the same id again replaces the entry: it notifies t1's observer but adds no
        // entry.
        store->upsertTask(task(u"t1"_s, u"B"_s));
        QCOMPARE(one, 2);
        QCOMPARE(store->tasks().size(), 1);

        store->removeTask(u"t9"_s); // absent: nothing
        // Still 2, one per upsert: removing an id that is not stored emits nothing.
        QCOMPARE(entry.size(), 2);
        store->removeTask(u"t1"_s);
        QCOMPARE(one, 3);
        QVERIFY(!store->tasks().contains(u"t1"_s));

        // The whole dictionary at once: every observer re-reads.
        store->setTasks({{u"t2"_s, task(u"t2"_s, u"C"_s)}});
        // setTasks notifies every observer, even t1's, whose task is already gone.
        QCOMPARE(one, 4);
        QCOMPARE(two, 1);
    }

    void observersEndWithTheirContext()
    {
        auto store = m_fixture.makeStore();
        int calls = 0;
        {
            QObject context;
            store->observeTask(u"t1"_s, &context, [&calls] { ++calls; });
        }
        // The context died when its block ended, so its observer is gone before any write.
        store->upsertTask(task(u"t1"_s, u"A"_s));
        QCOMPARE(calls, 0);
    }

    void statusChangesAreAnnounced_data()
    {
        // Each row gives the stored status, the written status and whether taskStatusChanged is
        // expected.
        QTest::addColumn<QString>("stored"); // "-" for no entry
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("announced");
        QTest::newRow("another status") << u"not_started"_s << u"completed"_s << true;
        QTest::newRow("same status") << u"completed"_s << u"completed"_s << false;
        QTest::newRow("a new entry") << u"-"_s << u"completed"_s << false;
        // A written status of "done" (the "status dropped" row) is expected to announce nothing.
        QTest::newRow("status dropped") << u"completed"_s << u"done"_s << false;
    }
    void statusChangesAreAnnounced()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        QFETCH(bool, announced);
        auto store = m_fixture.makeStore();
        if (stored != u"-"_s)
            store->upsertTask(task(u"t1"_s, u"A"_s).withUpdatedStatus(TaskItem::taskStatusFromRawValue(stored)));
        // The spy is made after the seeding write, so only the second write is counted.
        QSignalSpy statusChanged(store.get(), &AppState::taskStatusChanged);
        store->upsertTask(task(u"t1"_s, u"A"_s).withUpdatedStatus(TaskItem::taskStatusFromRawValue(written)));
        QCOMPARE(statusChanged.size(), announced ? 1 : 0);
    }

    void chatIdIsWrittenByTheStore()
    {
        auto store = m_fixture.makeStore();
        store->upsertTask(task(u"t1"_s, u"A"_s));
        QSignalSpy entry(store.get(), &AppState::taskChanged);
        // Returns true only for a stored task. It changes only chatId and emits one taskChanged.
        QVERIFY(store->setTaskChatId(u"t1"_s, u"c-1"_s));
        QCOMPARE(store->tasks().value(u"t1"_s, task(u"x"_s, u"x"_s)).chatId(), std::optional<QString>(u"c-1"_s));
        QCOMPARE(store->tasks().value(u"t1"_s, task(u"x"_s, u"x"_s)).title(), std::optional<QString>(u"A"_s));
        QCOMPARE(entry.size(), 1);
        // An unknown id gives false and creates no entry.
        QVERIFY(!store->setTaskChatId(u"t9"_s, u"c-9"_s));
        QVERIFY(!store->tasks().contains(u"t9"_s));
    }

    // A task made here and its creation reply: each write says where lists
    // show the task before its taskChanged, so a list that follows the store
    // finds it in place; a chat linked before the reply waits for it alone.
    void aTaskMadeHereAndItsCreationReply()
    {
        auto store = m_fixture.makeStore();
        QStringList heard;
        // Records the order of the three signals as text, so the expected sequence can be compared
        // as a whole.
        connect(store.get(), &AppState::taskAddedFirst, store.get(),
                [&heard](const QString &id) { heard << u"first "_s + id; });
        connect(store.get(), &AppState::taskReplaced, store.get(),
                [&heard](const QString &from, const QString &to) { heard << u"replaced "_s + from + u' ' + to; });
        connect(store.get(), &AppState::taskChanged, store.get(),
                [&heard](const QString &id) { heard << u"changed "_s + id; });
        int standInObserved = 0;
        QObject context;
        store->observeTask(u"tmp"_s, &context, [&standInObserved] { ++standInObserved; });

        store->addTaskFirst(task(u"tmp"_s, u"Plan"_s));
        // addTaskFirst announces the position before the change.
        QCOMPARE(heard, (QStringList{u"first tmp"_s, u"changed tmp"_s}));

        // Fails because "real" is not stored yet, but the chat is held for "real".
        QVERIFY(!store->setTaskChatId(u"real"_s, u"c-9"_s));
        // Neither the created event nor a reload takes the waiting chat.
        store->upsertTask(task(u"real"_s, u"Plan"_s));
        const QList<TaskItem> reloaded{task(u"real"_s, u"Plan"_s)};
        store->insertTasks(reloaded);
        // Neither write takes the held chat: the task stays without one while the chat still
        // waits.
        QVERIFY(!store->tasks().value(u"real"_s, task(u"x"_s, u"x"_s)).chatId());
        QCOMPARE(store->chatAwaitingTask(u"real"_s), std::optional<QString>(u"c-9"_s));

        heard.clear();
        store->replaceTask(u"tmp"_s, task(u"real"_s, u"Plan"_s));
        // The replacement is announced first, then a change for the old id and a change for the
        // new one. The "tmp" observer hears twice in total: once when the task was added and once
        // here.
        QCOMPARE(heard, (QStringList{u"replaced tmp real"_s, u"changed tmp"_s, u"changed real"_s}));
        QVERIFY(!store->tasks().contains(u"tmp"_s));
        QCOMPARE(standInObserved, 2);
        // The reply brings in the waiting chat and clears it.
        QCOMPARE(store->tasks().value(u"real"_s, task(u"x"_s, u"x"_s)).chatId(), std::optional<QString>(u"c-9"_s));
        QVERIFY(!store->chatAwaitingTask(u"real"_s));
    }

    // A refresh that brings the same projects rebuilds nothing that shows them.
    void projectsAreAnnouncedOnlyWhenTheyDiffer()
    {
        auto store = m_fixture.makeStore();
        const Project first(u"p1"_s, u"Work"_s, std::nullopt, false, u"user-1"_s, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt);
        QSignalSpy changed(store.get(), &AppState::projectsChanged);
        // Setting an equal list a second time emits nothing.
        store->setProjects({first});
        store->setProjects({first});
        QCOMPARE(changed.size(), 1);
        const Project renamed(u"p1"_s, u"Home"_s, std::nullopt, false, u"user-1"_s, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt);
        // The same id with a new name counts as a difference.
        store->setProjects({renamed});
        QCOMPARE(changed.size(), 2);
        QCOMPARE(store->projects().first().name(), u"Home"_s);
    }

    // Signing out leaves nothing of the account: the next one's sidebar,
    // which counts once a list has loaded, counts nothing of the last one's
    // (neither its tasks nor the fact that a list had loaded).
    void signOutClearsTheAccountsTasksAndProjects()
    {
        auto store = m_fixture.makeStore();
        const Project work(u"p1"_s, u"Work"_s, std::nullopt, false, u"user-1"_s, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt);
        store->setProjects({work});
        store->setSelectedProject(work);
        const QList<TaskItem> tasks{task(u"t1"_s, u"Write"_s), task(u"t2"_s, u"Read"_s)};
        store->insertTasks(tasks);
        // Fills every kind of account state, including a chat waiting for t7, so the clear can be
        // checked against each of them.
        store->setListedTaskIds(u"user-1"_s, {u"t1"_s, u"t2"_s});
        store->setPendingTaskForChat(tasks.first());
        QVERIFY(!store->setTaskChatId(u"t7"_s, u"c-7"_s));
        QVERIFY(store->hasListedTasks());

        // What the sidebar hears: by then the flag is down too.
        std::optional<bool> listedWhenTasksWent;
        connect(store.get(), &AppState::tasksChanged, store.get(),
                [&store, &listedWhenTasksWent] { listedWhenTasksWent = store->hasListedTasks(); });
        QSignalSpy listChanged(store.get(), &AppState::listedTaskIdsChanged);
        int observed = 0;
        QObject context;
        store->observeTask(u"t1"_s, &context, [&observed] { ++observed; });

        store->clearAccountTasks();

        QVERIFY(!store->hasListedTasks());
        // Expected false: the flag is lowered before tasksChanged is emitted.
        QCOMPARE(listedWhenTasksWent, std::optional<bool>(false));
        QVERIFY(!listChanged.isEmpty());
        // The observer of t1 hears the clear once.
        QCOMPARE(observed, 1);
        QVERIFY(store->tasks().isEmpty());
        QVERIFY(store->listedTaskIds(u"user-1"_s).isEmpty());
        QVERIFY(store->projects().isEmpty());
        QVERIFY(!store->selectedProject());
        QVERIFY(!store->pendingTaskForChat());
        QVERIFY(!store->chatAwaitingTask(u"t7"_s));
    }

private:
    AppStateFixture m_fixture;
};

// Uses the GUI-less test entry point: no QGuiApplication is made.
QTEST_GUILESS_MAIN(AppStateTaskEntryTests)
#include "AppStateTaskEntryTests.moc"
