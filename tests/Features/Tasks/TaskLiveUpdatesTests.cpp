/*
 * Tests of how a shown task list follows changes made elsewhere. Each test builds a fresh store,
 * screen state and TaskLiveUpdates that is attached before three tasks a, b and c are listed, and
 * it records every TaskStatusChanged post. Notices reach the live updates in two ways.
 * postAsThePosterDoes writes the store first and then posts, while a direct post on the default
 * center leaves the store untouched. The checks cover the list order, task a's status, project and
 * chat, the status posts, the reload callback count and any warning line.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskLiveUpdates.h"
#include "Features/Tasks/TaskScreenNavigation.h"
#include "Features/Tasks/TaskScreenState.h"
#include "LogCapture.h"
#include "Utilities/Notifications/NotificationCenter.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;


// Changes made elsewhere reaching the screen's list while it is shown.
class TaskLiveUpdatesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_store = m_fixture.makeStore();
        m_state = std::make_unique<TaskScreenState>(*m_store, false);
        m_reloads = 0;
        // The callback only counts calls, so a test can tell a full reload request apart from an
        // in-place patch of the list.
        m_live = std::make_unique<TaskLiveUpdates>(*m_state, [this] { ++m_reloads; });
        m_live->attach();
        // Creation times give the list order a, b, c: a is newest (Jan 3) and b is Jan 2. The time
        // of c cannot be parsed, so it sorts last. The TaskCreated rows insert around these times.
        listTasks(*m_store, *m_state, {task(u"a"_s, u"not_started"_s, u"p1"_s, u"A"_s, u"2025-01-03T00:00:00.000Z"_s, u"c-a"_s),
                           task(u"b"_s, u"in_progress"_s, u"p2"_s, u"B"_s, u"2025-01-02T00:00:00Z"_s),
                           task(u"c"_s, u"completed"_s, u"p1"_s, u"C"_s, u"garbage"_s)});
        // The observer is connected after the listing, so only the notice under test is recorded,
        // and the list is cleared because each test starts a new record.
        m_statusChanged.clear();
        m_statusObserver = NotificationCenter::defaultCenter().addObserver(
            u"TaskStatusChanged"_s, this, [this](const NotificationCenter::Notification &n) {
                // Records the "object" value each post carries, which the rows compare with the
                // ids of tasks whose status changed.
                m_statusChanged.append(n.userInfo.value(u"object"_s).toString());
            });
    }

    void cleanup()
    {
        // Disconnects before teardown so no later post runs a lambda that writes into this test.
        // The resets then run in reverse creation order, because the live updates hold the state
        // and the state holds the store.
        QObject::disconnect(m_statusObserver);
        m_live.reset();
        m_state.reset();
        m_store.reset();
    }

    void notifications_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<QStringList>("expectedOrder");
        QTest::addColumn<QString>("expectedA"); // "status project chat" of task a
        QTest::addColumn<QStringList>("posted"); // TaskStatusChanged objects
        // Number of times the live updates asked for a full reload through the callback.
        QTest::addColumn<int>("reloads");
        // An empty warning means the row does not check the log.
        QTest::addColumn<QString>("warning");

        const QStringList order{u"a"_s, u"b"_s, u"c"_s};
        // The poster writes a completed status into the store, task a keeps p1 and c-a, and one
        // TaskStatusChanged for "a" is posted.
        QTest::newRow("status change keeps the project")
            << u"TaskStatusUpdated"_s << QVariantMap{{u"taskId"_s, u"a"_s}, {u"status"_s, u"completed"_s}} << order
            << u"completed p1 c-a"_s << QStringList{u"a"_s} << 0 << QString();
        QTest::newRow("same status posts nothing")
            << u"TaskStatusUpdated"_s << QVariantMap{{u"taskId"_s, u"a"_s}, {u"status"_s, u"not_started"_s}}
            << order << u"not_started p1 c-a"_s << QStringList{} << 0 << QString();
        // The store keeps no status it does not know; no status change is announced.
        QTest::newRow("unknown status posts nothing")
            << u"TaskStatusUpdated"_s << QVariantMap{{u"taskId"_s, u"a"_s}, {u"status"_s, u"done"_s}} << order
            << u"none p1 c-a"_s << QStringList{} << 0 << QString();
        // The task "zz" is not listed, so the list is left as it was and exactly one reload is
        // requested.
        QTest::newRow("unlisted task reloads")
            << u"TaskStatusUpdated"_s << QVariantMap{{u"taskId"_s, u"zz"_s}, {u"status"_s, u"completed"_s}}
            << order << u"not_started p1 c-a"_s << QStringList{} << 1 << QString();
        // Without a taskId the poster writes nothing, nothing changes, and exactly one warning
        // line is expected.
        QTest::newRow("status without taskId")
            << u"TaskStatusUpdated"_s << QVariantMap{{u"status"_s, u"completed"_s}} << order
            << u"not_started p1 c-a"_s << QStringList{} << 0
            << u"handleSSETaskUpdate: Missing or invalid userInfo in notification"_s;
        QTest::newRow("chat id for a listed task")
            << u"TaskChatIdUpdated"_s << QVariantMap{{u"taskId"_s, u"a"_s}, {u"chatId"_s, u"c-new"_s}} << order
            << u"not_started p1 c-new"_s << QStringList{} << 0 << QString();
        // A chatId that is an int, not text, is not written by the poster, and the handler logs it
        // as invalid.
        QTest::newRow("chat id of the wrong type")
            << u"TaskChatIdUpdated"_s << QVariantMap{{u"taskId"_s, u"a"_s}, {u"chatId"_s, 7}} << order
            << u"not_started p1 c-a"_s << QStringList{} << 0
            << u"❌ handleSSETaskChatIdUpdate: Missing or invalid userInfo in notification. userInfo: "_s;
        // The new task n at Jan 2 12:00 is older than a (Jan 3) but newer than b (Jan 2 00:00), so
        // it lands between them.
        QTest::newRow("created task by time")
            << u"TaskCreated"_s
            << QVariantMap{{u"task"_s, QVariant::fromValue(task(u"n"_s, u"not_started"_s, u"p1"_s, u"N"_s,
                                                                  u"2025-01-02T12:00:00Z"_s))}}
            << QStringList{u"a"_s, u"n"_s, u"b"_s, u"c"_s} << u"not_started p1 c-a"_s << QStringList{} << 0
            << QString();
        // A time written with milliseconds equals b's time without them, and a tie places the new
        // task after the existing one.
        QTest::newRow("created task with the same time goes after")
            << u"TaskCreated"_s
            << QVariantMap{{u"task"_s, QVariant::fromValue(task(u"n"_s, u"not_started"_s, u"p1"_s, u"N"_s,
                                                                  u"2025-01-02T00:00:00.000Z"_s))}}
            << QStringList{u"a"_s, u"b"_s, u"n"_s, u"c"_s} << u"not_started p1 c-a"_s << QStringList{} << 0
            << QString();
        QTest::newRow("created task newest first")
            << u"TaskCreated"_s
            << QVariantMap{{u"task"_s, QVariant::fromValue(task(u"n"_s, u"not_started"_s, u"p1"_s, u"N"_s,
                                                                  u"2026-01-01T00:00:00Z"_s))}}
            << QStringList{u"n"_s, u"a"_s, u"b"_s, u"c"_s} << u"not_started p1 c-a"_s << QStringList{} << 0
            << QString();
        // Any status the store gives a listed task is announced to the rows.
        QTest::newRow("created task already listed is replaced in place")
            << u"TaskCreated"_s
            << QVariantMap{{u"task"_s, QVariant::fromValue(task(u"a"_s, u"in_progress"_s, u"p9"_s, u"A2"_s))}}
            << order << u"in_progress p9 -"_s << QStringList{u"a"_s} << 0 << QString();
        // "task" holds a string, not a TaskItem, so the poster skips the store and the handler
        // warns.
        QTest::newRow("created without task")
            << u"TaskCreated"_s << QVariantMap{{u"task"_s, u"a"_s}} << order << u"not_started p1 c-a"_s
            << QStringList{} << 0 << u"handleSSETaskCreated: Missing or invalid userInfo in notification"_s;
    }
    void notifications()
    {
        QFETCH(QString, name);
        QFETCH(QVariantMap, userInfo);
        QFETCH(QStringList, expectedOrder);
        QFETCH(QString, expectedA);
        QFETCH(QStringList, posted);
        QFETCH(int, reloads);
        QFETCH(QString, warning);

        // Capture starts before the post so the handler's warning is caught.
        LogCapture log;
        postAsThePosterDoes(name, userInfo);

        QCOMPARE(ids(m_state->tasks()), expectedOrder);
        const TaskItem a = m_state->tasks().at(m_state->indexOf(u"a"_s));
        // A missing status reads "none" and a missing project or chat reads "-". For example, the
        // replaced task a with no chat gives "in_progress p9 -".
        const QString described = (a.status() ? TaskItem::rawValue(*a.status()) : u"none"_s) + u' '
                                  + a.projectId().value_or(u"-"_s) + u' ' + a.chatId().value_or(u"-"_s);
        QCOMPARE(described, expectedA);
        QCOMPARE(m_statusChanged, posted);
        QCOMPARE(m_reloads, reloads);
        // Exactly one matching line is expected, so a doubled warning also fails.
        if (!warning.isEmpty())
            QCOMPARE(log.linesContaining(warning).size(), 1);
    }

    // The store posts "TaskCreated" once it holds the task; a notice from
    // another poster stores a task the store lacks and never overwrites the
    // store's own copy.
    void createdNoticeFromAnotherPoster()
    {
        // Posted without writing the store. Task n is unknown to the store, so the notice stores
        // it, and by its time it goes between a and b.
        NotificationCenter::defaultCenter().post(
            u"TaskCreated"_s, nullptr,
            {{u"task"_s, QVariant::fromValue(task(u"n"_s, u"not_started"_s, u"p1"_s, u"N"_s, u"2025-01-02T12:00:00Z"_s))}});
        QCOMPARE(ids(m_state->tasks()), (QStringList{u"a"_s, u"n"_s, u"b"_s, u"c"_s}));
        // Task a is already in the store, so this copy, with another title, status and project,
        // must not replace it.
        NotificationCenter::defaultCenter().post(
            u"TaskCreated"_s, nullptr, {{u"task"_s, QVariant::fromValue(task(u"a"_s, u"completed"_s, u"p9"_s, u"Old"_s))}});
        const TaskItem a = m_state->tasks().at(0);
        QCOMPARE(a.title(), std::optional<QString>(u"A"_s));
        QCOMPARE(a.status(), std::optional(TaskItem::TaskStatus::notStarted));
    }

    void theOpenTaskIsTheStoresCopy()
    {
        // Opens task a, the first listed.
        m_state->setSelectedTaskId(m_state->taskIds().at(0));
        // A notice alone writes nothing: the content is the store's.
        NotificationCenter::defaultCenter().post(u"TaskChatIdUpdated"_s, nullptr,
                                                 {{u"taskId"_s, u"a"_s}, {u"chatId"_s, u"c-x"_s}});
        QCOMPARE(m_state->selectedTask()->chatId(), std::optional<QString>(u"c-a"_s));
        // Here the store is written first, so the open task shows the new status.
        postAsThePosterDoes(u"TaskStatusUpdated"_s, {{u"taskId"_s, u"a"_s}, {u"status"_s, u"in_progress"_s}});
        QCOMPARE(m_state->selectedTask()->status(), std::optional(TaskItem::TaskStatus::inProgress));
    }

    void chatIdClearsThePendingTaskForChat()
    {
        // Marks b as the task waiting for a chat; the chat id notice for b must clear it.
        m_store->setPendingTaskForChat(m_state->tasks().at(1));
        NotificationCenter::defaultCenter().post(u"TaskChatIdUpdated"_s, nullptr,
                                                 {{u"taskId"_s, u"b"_s}, {u"chatId"_s, u"c-b"_s}});
        QVERIFY(!m_store->pendingTaskForChat());
    }

    void oneSetOfObserversAfterShowAndHideCycles()
    {
        // Repeated detach, attach and attach on top of init's attach. A single RefreshTaskView
        // that yields exactly one reload shows that no observer was added twice.
        for (int cycle = 0; cycle < 3; ++cycle) {
            m_live->detach();
            m_live->attach();
            m_live->attach();
        }
        NotificationCenter::defaultCenter().post(u"RefreshTaskView"_s);
        QCOMPARE(m_reloads, 1);
        // After detaching, neither a refresh nor a status notice may reach the list.
        m_live->detach();
        NotificationCenter::defaultCenter().post(u"RefreshTaskView"_s);
        NotificationCenter::defaultCenter().post(u"TaskStatusUpdated"_s, nullptr,
                                                 {{u"taskId"_s, u"a"_s}, {u"status"_s, u"completed"_s}});
        QCOMPARE(m_reloads, 1);
        QCOMPARE(m_state->tasks().at(0).status(), std::optional(TaskItem::TaskStatus::notStarted));
    }

    void changingTheSelectedProjectClosesThePanel()
    {
        TaskScreenNavigation navigation(*m_state);
        // Task b belongs to project p2 and opens the detail panel.
        navigation.selectTaskForDetail(m_state->tasks().at(1));
        QVERIFY(m_state->isDetailPanelVisible());
        // The store's project is set before selectedProjectChanged is called, which reads it to
        // close the panel, clear the selection and pick p2 for new tasks.
        m_store->setSelectedProject(project(u"p2"_s));
        navigation.selectedProjectChanged();
        QVERIFY(!m_store->showTaskDetail());
        QVERIFY(!m_state->selectedTask());
        QCOMPARE(m_state->newTaskProject()->id(), u"p2"_s);
    }

private:
    // Each poster writes the store first and then posts: the store for the
    // stream's events, the chat screen and the members popover for chat ids.
    void postAsThePosterDoes(const QString &name, const QVariantMap &userInfo)
    {
        const QVariant taskId = userInfo.value(u"taskId"_s);
        // Only a taskId held as QString counts, so a missing or non-text id writes nothing.
        const bool textId = taskId.metaType() == QMetaType::fromType<QString>();
        // A status is written only for a task the store holds. The raw text goes through
        // taskStatusFromRawValue, and for "done" the rows expect no status.
        if (name == u"TaskStatusUpdated"_s && textId && m_store->tasks().contains(taskId.toString())) {
            const TaskItem stored = *m_store->tasks().constFind(taskId.toString());
            m_store->upsertTask(
                stored.withUpdatedStatus(TaskItem::taskStatusFromRawValue(userInfo.value(u"status"_s).toString())));
        } else if (name == u"TaskChatIdUpdated"_s && textId
                   && userInfo.value(u"chatId"_s).metaType() == QMetaType::fromType<QString>()) {
            m_store->setTaskChatId(taskId.toString(), userInfo.value(u"chatId"_s).toString());
        } else if (name == u"TaskCreated"_s
                   && userInfo.value(u"task"_s).metaType() == QMetaType::fromType<TaskItem>()) {
            const QVariant created = userInfo.value(u"task"_s);
            // The metaType check above makes this cast to TaskItem valid.
            m_store->upsertTask(*static_cast<const TaskItem *>(created.constData()));
        }
        // Posts in every case, so malformed notices still reach the live updates and their
        // warnings.
        NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
    }

    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskScreenState> m_state;
    std::unique_ptr<TaskLiveUpdates> m_live;
    int m_reloads = 0;
    QStringList m_statusChanged;
    // Kept so cleanup can disconnect the status observer added in init.
    QMetaObject::Connection m_statusObserver;
};

QTEST_MAIN(TaskLiveUpdatesTests)
#include "TaskLiveUpdatesTests.moc"
