/*
 * Tests for ModernTaskRow built on a fresh AppState store from AppStateFixture, whose FakeBackend
 * answers the toggle POST with scripted and optionally delayed replies. Each test builds a row
 * through makeRow, drives it with clicks or with raw mouse events from sendMouse and drag, then
 * reads the circle's look, the swipe state, the row's status and the store's entry. The row is
 * built on *m_store, so makeRow and cleanup drop the row before a store is replaced or destroyed.
 * applyLiveStatus and postStatusNotice stand in for the store's handling of a stream status event.
 */
#include "AppStateFixture.h"
#include "TaskEditFixtures.h"

#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/TaskContentView.h"

#include "AppState/AppState.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Status = TaskItem::TaskStatus;

// Declaring the metatype lets TaskStatus be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TaskItem::TaskStatus)

// The task row: its circle's looks, the swipe to Delete with its exact
// thresholds, and the status toggle against the fake backend, including a
// store that moved on and a row that went away while the request ran.
namespace {

// Tests register replies on this path and count the requests sent to it.
const QString toggleTask1 = u"/tasks/task-1/toggle"_s;

// Builds a 200 JSON reply carrying new_status, for example
// {"success":true,"message":"ok","new_status":"completed"}. A nonzero delayMs keeps the request
// pending long enough for a test to check the optimistic state, click again or change the store
// before the answer lands.
FakeBackend::Reply toggleReply(const QString &status, int delayMs = 0)
{
    FakeBackend::Reply reply = FakeBackend::Reply::json(
        200, (u"{\"success\":true,\"message\":\"ok\",\"new_status\":\""_s + status + u"\"}"_s).toUtf8());
    reply.delayMs = delayMs;
    return reply;
}

// The event is delivered synchronously with sendEvent, so the row's state can be checked on the
// next line. `buttons` is the state after the event: a press or move carries LeftButton as held,
// and a release carries NoButton.
void sendMouse(QWidget *widget, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A drag on the card from its middle through `steps` (horizontal
// translations), released at the last one.
void drag(ModernTaskRow &row, const QList<qreal> &steps, bool release = true)
{
    // Every drag starts at the card's centre, so each step is a pure horizontal translation from
    // that point.
    const QPointF start(row.width() / 2.0, row.height() / 2.0);
    sendMouse(&row, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (const qreal dx : steps)
        sendMouse(&row, QEvent::MouseMove, start + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
    // With release false, the button stays held so a test can read the swipe state mid-drag. The
    // release is sent at the last step, or at the start point when there are no steps.
    if (release)
        sendMouse(&row, QEvent::MouseButtonRelease, start + QPointF(steps.isEmpty() ? 0 : steps.last(), 0),
                  Qt::LeftButton, Qt::NoButton);
}

} // namespace

// Runs one row at a time against a single fixture whose backend lives for the whole test case.
class ModernTaskRowTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The backend starts once; if it cannot start, every test in the case fails here.
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        // Clearing the recorded requests makes requestsTo count only what the current test sent.
        m_fixture.backend().clearRequests();
        m_store = m_fixture.makeStore();
    }

    void cleanup()
    {
        // The row goes first because it was built on the store.
        m_row.reset();
        m_store.reset();
    }

    // ---- The circle -----------------------------------------------------

    void circleLook_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("selectionMode");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<QColor>("ring");
        QTest::addColumn<bool>("disc");
        // Alpha 153 of 255 is 60% opacity, the ring expected for a task in progress.
        const QColor dimWhite(255, 255, 255, 153);
        // isSelectedForBulkAction only counts in selection mode: the last row is cancelled and
        // picked outside selection mode, and it keeps its red ring with no disc.
        QTest::newRow("picked") << Status::notStarted << true << true << QColor(Qt::blue) << true;
        QTest::newRow("picked, completed") << Status::completed << true << true << QColor(Qt::blue) << true;
        QTest::newRow("completed") << Status::completed << false << false << QColor(Qt::green) << true;
        QTest::newRow("completed, multi-select, not picked")
            << Status::completed << true << false << QColor(Qt::green) << false;
        QTest::newRow("not started") << Status::notStarted << false << false << QColor(Qt::gray) << false;
        QTest::newRow("in progress") << Status::inProgress << false << false << dimWhite << false;
        QTest::newRow("cancelled") << Status::cancelled << false << false << QColor(Qt::red) << false;
        QTest::newRow("picked outside multi-select counts not")
            << Status::cancelled << false << true << QColor(Qt::red) << false;
    }

    void circleLook()
    {
        QFETCH(Status, status);
        QFETCH(bool, selectionMode);
        QFETCH(bool, picked);
        QFETCH(QColor, ring);
        QFETCH(bool, disc);
        TaskEditFixtures::TaskFields fields;
        fields.status = status;
        ModernTaskRow::Options options;
        options.isSelectionMode = selectionMode;
        options.isSelectedForBulkAction = picked;
        // The row is built on the stack and never shown, because only the circle's computed look
        // is read.
        ModernTaskRow row(*m_store, TaskEditFixtures::task(fields), options);
        QCOMPARE(row.statusCircle()->look().ring, ring);
        QCOMPARE(row.statusCircle()->look().hasDisc, disc);
    }

    void taskWithoutStatusToggles()
    {
        TaskEditFixtures::TaskFields fields;
        // A task with no status draws a grey ring, like one not started, and its click goes to
        // completed. The test waits for toggleFinished so the delayed request ends before cleanup.
        fields.status = std::nullopt;
        m_fixture.backend().on("POST", toggleTask1, toggleReply(u"completed"_s, 300));
        makeRow(TaskEditFixtures::task(fields));
        QCOMPARE(m_row->statusCircle()->look().ring, QColor(Qt::gray));
        m_row->statusCircle()->click();
        QCOMPARE(m_row->currentStatus(), Status::completed);
        QVERIFY(QSignalSpy(m_row.get(), &ModernTaskRow::toggleFinished).wait(5000));
    }

    void hideStatusHidesTheCircle()
    {
        ModernTaskRow::Options options;
        options.hideStatus = true;
        makeRow(TaskEditFixtures::task(), options);
        // isVisible also depends on the row being shown, which makeRow does, so false here comes
        // from hideStatus.
        QVERIFY(!m_row->statusCircle()->isVisible());
    }

    void multiSelectCirclePicksAndNeverToggles()
    {
        // In selection mode a circle click goes to onTaskClick. The 100 ms wait gives a stray
        // toggle POST time to reach the backend before the count of zero is checked.
        int clicks = 0;
        ModernTaskRow::Options options;
        options.isSelectionMode = true;
        options.onTaskClick = [&clicks] { ++clicks; };
        makeRow(TaskEditFixtures::task(), options);
        m_row->statusCircle()->click();
        QCOMPARE(clicks, 1);
        QCOMPARE(m_row->currentStatus(), Status::notStarted);
        QTest::qWait(100);
        QCOMPARE(m_fixture.backend().requestsTo(toggleTask1).size(), 0);
    }

    void cardClickOpensTheTask()
    {
        int clicks = 0;
        ModernTaskRow::Options options;
        options.onTaskClick = [&clicks] { ++clicks; };
        makeRow(TaskEditFixtures::task(), options);
        // A press and release at the centre counts as a click. A 4-point drag still counts as one,
        // but a 30-point leftward drag is treated as a swipe and does not.
        QTest::mouseClick(m_row.get(), Qt::LeftButton, {}, QPoint(m_row->width() / 2, m_row->height() / 2));
        QCOMPARE(clicks, 1);
        // A small wobble is still a click, a swipe is not.
        drag(*m_row, {-4});
        QCOMPARE(clicks, 2);
        drag(*m_row, {-30});
        QCOMPARE(clicks, 2);
    }

    void chatButtonOnlyWithAChatAction()
    {
        makeRow(TaskEditFixtures::task());
        // Without onNavigateToChat the row builds no chat button. The second makeRow replaces the
        // first row.
        QVERIFY(!m_row->chatButton());
        int opened = 0;
        ModernTaskRow::Options options;
        options.onNavigateToChat = [&opened] { ++opened; };
        makeRow(TaskEditFixtures::task(), options);
        QVERIFY(m_row->chatButton());
        m_row->chatButton()->click();
        QCOMPARE(opened, 1);
    }

    void scheduledBadge_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("badge");
        // Parsable ISO date-times with fractional seconds, whole seconds or an offset get a badge.
        // A bare date or free words get none, and the badge factory is never called for them.
        QTest::newRow("fractions") << u"2026-12-02T09:30:00.250Z"_s << true;
        QTest::newRow("whole seconds") << u"2026-12-02T09:30:00Z"_s << true;
        QTest::newRow("offset") << u"2026-12-02T09:30:00+02:00"_s << true;
        QTest::newRow("bare date") << u"2026-12-02"_s << false;
        QTest::newRow("words") << u"tomorrow"_s << false;
    }

    void scheduledBadge()
    {
        QFETCH(QString, time);
        QFETCH(bool, badge);
        TaskEditFixtures::TaskFields fields;
        fields.scheduledTime.emplace(time);
        std::optional<QDateTime> given;
        ModernTaskRow::Options options;
        // The label is parented to the row's widget, so the row owns it and destroys it with
        // itself.
        options.makeScheduledTimeBadge = [&given](const QDateTime &date, QWidget *parent) {
            given = date;
            return new QLabel(u"badge"_s, parent);
        };
        makeRow(TaskEditFixtures::task(fields), options);
        QCOMPARE(m_row->scheduledTimeBadge() != nullptr, badge);
        QCOMPARE(given.has_value(), badge);
    }

    // ---- Swipe ----------------------------------------------------------

    void swipeWhileDragging_data()
    {
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<bool>("deleteShown");
        // The offset follows a leftward drag exactly, and Delete shows only once the offset is
        // strictly past -50. deleteButtonWidth is always -offset: a drag of -50.5 gives offset
        // -50.5, Delete shown, width 50.5. A rightward drag on a closed row leaves the offset at
        // 0.
        QTest::newRow("-50 keeps Delete hidden") << -50.0 << -50.0 << false;
        QTest::newRow("-50.5 shows Delete") << -50.5 << -50.5 << true;
        QTest::newRow("rightward moves nothing") << 40.0 << 0.0 << false;
    }

    void swipeWhileDragging()
    {
        QFETCH(qreal, dx);
        QFETCH(qreal, offset);
        QFETCH(bool, deleteShown);
        makeRow(TaskEditFixtures::task());
        // Two moves, to half and then to all of dx, with the button still held.
        drag(*m_row, {dx / 2, dx}, false);
        QCOMPARE(m_row->swipe().offset().x(), offset);
        QCOMPARE(m_row->swipe().showsDeleteButton(), deleteShown);
        QCOMPARE(m_row->swipe().deleteButtonWidth(), -offset);
    }

    void swipeRelease_data()
    {
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<bool>("pinned");
        // On release, an offset strictly past -100 pins the row at -120, even from -260. At -100
        // or -60 the row springs back to 0.
        QTest::newRow("-100 does not pin") << -100.0 << false;
        QTest::newRow("-100.5 pins") << -100.5 << true;
        QTest::newRow("far past pins at -120 too") << -260.0 << true;
        QTest::newRow("-60 closes") << -60.0 << false;
    }

    void swipeRelease()
    {
        QFETCH(qreal, dx);
        QFETCH(bool, pinned);
        makeRow(TaskEditFixtures::task());
        drag(*m_row, {dx / 2, dx});
        QCOMPARE(m_row->swipe().isPinned(), pinned);
        QCOMPARE(m_row->swipe().offset().x(), pinned ? -120.0 : 0.0);
        QCOMPARE(m_row->swipe().showsDeleteButton(), pinned);
        // The drawn card arrives where the state says.
        QTRY_COMPARE(m_row->visibleOffset(), pinned ? -120.0 : 0.0);
        QCOMPARE(m_row->deleteButton()->isVisible(), pinned);
        if (pinned)
            QCOMPARE(m_row->deleteButton()->width(), 120);
    }

    void pinnedRowReDrag()
    {
        int deletes = 0;
        ModernTaskRow::Options options;
        options.onDelete = [&deletes] { ++deletes; };
        makeRow(TaskEditFixtures::task(), options);
        // -130 is past -100, so releasing there pins the row.
        drag(*m_row, {-60, -130});
        QVERIFY(m_row->swipe().isPinned());
        QTRY_VERIFY(m_row->deleteButton()->isVisible());
        m_row->deleteButton()->click();
        QCOMPARE(deletes, 1);
        // The row does not close itself on Delete.
        QVERIFY(m_row->swipe().isPinned());

        // A new leftward drag starts from its own translation, not from -120.
        drag(*m_row, {-15, -30}, false);
        // The new drag starts from the row's own translation, giving -30 rather than -150.
        // Releasing at -30 is short of -100, so the row closes.
        QCOMPARE(m_row->swipe().offset().x(), -30.0);
        sendMouse(m_row.get(), QEvent::MouseButtonRelease,
                  QPointF(m_row->width() / 2.0 - 30, m_row->height() / 2.0), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!m_row->swipe().isPinned());

        // A rightward drag closes a pinned row.
        drag(*m_row, {-60, -130});
        QVERIFY(m_row->swipe().isPinned());
        // A rightward drag on a pinned row unpins it and returns the offset to 0.
        drag(*m_row, {20, 50});
        QVERIFY(!m_row->swipe().isPinned());
        QCOMPARE(m_row->swipe().offset().x(), 0.0);
    }

    // ---- Toggle ---------------------------------------------------------

    void toggleIsOptimisticAndStoresTheAnswer_data()
    {
        // The optimistic status is the guess shown at once: not started and cancelled go to
        // completed, and completed goes back to not started. The final status is the backend's
        // new_status. For example, a cancelled row shows completed until the answer in_progress
        // arrives and sets inProgress.
        QTest::addColumn<Status>("from");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<Status>("optimistic");
        QTest::addColumn<Status>("final");
        QTest::newRow("not started → completed")
            << Status::notStarted << u"completed"_s << Status::completed << Status::completed;
        QTest::newRow("completed → not started")
            << Status::completed << u"not_started"_s << Status::notStarted << Status::notStarted;
        QTest::newRow("cancelled, backend says in progress")
            << Status::cancelled << u"in_progress"_s << Status::completed << Status::inProgress;
    }

    void toggleIsOptimisticAndStoresTheAnswer()
    {
        QFETCH(Status, from);
        QFETCH(QString, answer);
        QFETCH(Status, optimistic);
        QFETCH(Status, final);
        TaskEditFixtures::TaskFields fields;
        fields.status = from;
        m_fixture.backend().on("POST", toggleTask1, toggleReply(answer, 200));
        QList<TaskItem> updates;
        ModernTaskRow::Options options;
        // The callback runs after the store write, so the store's copy already matches the task
        // handed to the list.
        options.onStatusUpdate = [&updates, this](const TaskItem &task) {
            // The store holds the new copy before the list hears of it.
            QCOMPARE(m_store->tasks().value(task.taskId(), task).status(), task.status());
            updates << task;
        };
        makeRow(TaskEditFixtures::task(fields), options);
        QSignalSpy finished(m_row.get(), &ModernTaskRow::toggleFinished);

        // While the request is pending, the row reports isStartingTask and disables the circle.
        m_row->statusCircle()->click();
        QCOMPARE(m_row->currentStatus(), optimistic);
        QVERIFY(m_row->isStartingTask());
        QVERIFY(!m_row->statusCircle()->isEnabled());
        QVERIFY(finished.wait(5000));

        QCOMPARE(m_row->currentStatus(), final);
        QVERIFY(!m_row->isStartingTask());
        QVERIFY(m_row->statusCircle()->isEnabled());
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates.first().status(), std::optional<Status>(final));
        QVERIFY(m_store->tasks().contains(u"task-1"_s));
        QCOMPARE(m_store->tasks().value(u"task-1"_s, updates.first()).status(), std::optional<Status>(final));

        // Exactly one POST is sent, and its body is an empty JSON object.
        const QList<FakeBackend::Request> sent = m_fixture.backend().requestsTo(toggleTask1);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        QCOMPARE(sent.first().body, QByteArray("{}"));
    }

    void failedToggleRestores_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        // HTTP 500, success false and an unknown new_status ("done") all count as failure. Each
        // rolls the guessed completed back to inProgress, calls no onStatusUpdate and re-enables
        // the circle.
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"boom"})");
        QTest::newRow("no success") << 200 << QByteArray(R"({"success":false,"message":"nope","new_status":""})");
        QTest::newRow("unknown status") << 200 << QByteArray(R"({"success":true,"message":"ok","new_status":"done"})");
    }

    void failedToggleRestores()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        m_fixture.backend().on("POST", toggleTask1, FakeBackend::Reply::json(httpStatus, body));
        int updates = 0;
        ModernTaskRow::Options options;
        options.onStatusUpdate = [&updates](const TaskItem &) { ++updates; };
        TaskEditFixtures::TaskFields fields;
        fields.status = Status::inProgress;
        makeRow(TaskEditFixtures::task(fields), options);
        QSignalSpy finished(m_row.get(), &ModernTaskRow::toggleFinished);
        m_row->statusCircle()->click();
        QCOMPARE(m_row->currentStatus(), Status::completed);
        QVERIFY(finished.wait(5000));
        QCOMPARE(m_row->currentStatus(), Status::inProgress);
        QCOMPARE(updates, 0);
        // This store never held task-1, and a failed toggle writes nothing to it.
        QVERIFY(!m_store->tasks().contains(u"task-1"_s));
        QVERIFY(m_row->statusCircle()->isEnabled());
    }

    void twoQuickClicksSendOneRequest()
    {
        m_fixture.backend().on("POST", toggleTask1, toggleReply(u"completed"_s, 300));
        makeRow(TaskEditFixtures::task());
        QSignalSpy finished(m_row.get(), &ModernTaskRow::toggleFinished);
        // Three clicks: two through click() and one through a real mouse click. The circle is
        // disabled while the first request is pending. The 50 ms wait gives any second request
        // time to land before the count.
        m_row->statusCircle()->click();
        m_row->statusCircle()->click();
        QTest::mouseClick(m_row->statusCircle(), Qt::LeftButton);
        QCOMPARE(m_row->currentStatus(), Status::completed);
        QVERIFY(finished.wait(5000));
        QTest::qWait(50);
        QCOMPARE(m_fixture.backend().requestsTo(toggleTask1).size(), 1);
        QCOMPARE(m_row->currentStatus(), Status::completed);
    }

    // Mended: the confirmed status went into the row's old copy, so a chat,
    // project or title set meanwhile was lost.
    void toggleKeepsWhatChangedMeanwhile()
    {
        // The arguments are positional: chat id "chat-old" and project "p1" are the values the
        // store overwrites while the request is pending.
        const TaskItem original(u"task-1"_s, u"user-1"_s, u"Write report"_s, std::nullopt, std::nullopt,
                                Status::notStarted, std::nullopt, QList<SubTask>{}, false, u"chat-old"_s, std::nullopt,
                                u"p1"_s, std::nullopt);
        m_store->upsertTask(original);
        m_fixture.backend().on("POST", toggleTask1, toggleReply(u"completed"_s, 300));
        makeRow(original);
        QSignalSpy finished(m_row.get(), &ModernTaskRow::toggleFinished);
        m_row->statusCircle()->click();

        m_store->upsertTask(TaskItem(u"task-1"_s, u"user-1"_s, u"Write the final report"_s, std::nullopt,
                                     std::nullopt, Status::notStarted, std::nullopt, QList<SubTask>{}, false,
                                     u"chat-new"_s, std::nullopt, u"p2"_s, std::nullopt));
        QVERIFY(finished.wait(5000));

        // The confirmed status is merged into the store's entry as it stands when the answer
        // arrives, so the title, chat and project written during the request survive.
        const TaskItem stored = m_store->tasks().value(u"task-1"_s, original);
        QCOMPARE(stored.status(), std::optional<Status>(Status::completed));
        QCOMPARE(stored.chatId(), std::optional<QString>(u"chat-new"_s));
        QCOMPARE(stored.projectId(), std::optional<QString>(u"p2"_s));
        QCOMPARE(stored.title(), std::optional<QString>(u"Write the final report"_s));
    }

    // Mended: a row rebuilt or gone before the answer still writes the store
    // and tells the list, and touches no dead widget.
    void toggleOutlivesItsRow()
    {
        m_fixture.backend().on("POST", toggleTask1, toggleReply(u"completed"_s, 300));
        std::optional<TaskItem> handed;
        ModernTaskRow::Options options;
        options.onStatusUpdate = [&handed](const TaskItem &task) { handed = task; };
        makeRow(TaskEditFixtures::task(), options);
        m_row->statusCircle()->click();
        // Destroying the row while the request is pending: the callback still receives the
        // completed task and the store gains the entry.
        m_row.reset();
        QTRY_VERIFY_WITH_TIMEOUT(handed.has_value(), 5000);
        QCOMPARE(handed->status(), std::optional<Status>(Status::completed));
        QVERIFY(m_store->tasks().contains(u"task-1"_s));
    }

    // ---- Changes from elsewhere -------------------------------------------

    // A live status event reaches the row through the store, which applies
    // it before posting "TaskStatusUpdated"; a notice the store did not
    // apply moves nothing, whatever its payload says.
    void liveStatusEvent_data()
    {
        QTest::addColumn<QString>("taskId");
        QTest::addColumn<Status>("expected");
        // The event for task-1 is applied to the store and moves the circle to cancelled. The
        // event for task-2 is not held by the store, so the row stays at notStarted.
        QTest::newRow("this task") << u"task-1"_s << Status::cancelled;
        QTest::newRow("another task") << u"task-2"_s << Status::notStarted;
    }

    void liveStatusEvent()
    {
        QFETCH(QString, taskId);
        QFETCH(Status, expected);
        m_store->upsertTask(TaskEditFixtures::task());
        makeRow(TaskEditFixtures::task());
        int changes = 0;
        connect(m_row.get(), &ModernTaskRow::currentStatusChanged, m_row.get(), [&changes] { ++changes; });
        // A bare notice saying completed changes nothing: the row takes its status from the store,
        // not from the notice's payload.
        postStatusNotice(u"task-1"_s, u"completed"_s);
        QCOMPARE(m_row->currentStatus(), Status::notStarted);

        applyLiveStatus(taskId, Status::cancelled);
        QCOMPARE(m_row->currentStatus(), expected);
        // currentStatusChanged fires once when the status really changes and not at all otherwise.
        QCOMPARE(changes, expected == Status::notStarted ? 0 : 1);
    }

    // While the row's own toggle waits, a status the store took moves the
    // circle, and another write of the entry (a title) keeps the guess.
    void liveStatusDuringAToggle()
    {
        m_store->upsertTask(TaskEditFixtures::task());
        m_fixture.backend().on("POST", toggleTask1, toggleReply(u"completed"_s, 300));
        makeRow(TaskEditFixtures::task());
        QSignalSpy finished(m_row.get(), &ModernTaskRow::toggleFinished);
        m_row->statusCircle()->click();
        TaskEditFixtures::TaskFields renamed;
        renamed.title.emplace(u"Write the report"_s);
        // Renaming the entry during the toggle keeps the optimistic completed. The applied
        // inProgress then moves the circle, and the answer completed settles the final status.
        m_store->upsertTask(TaskEditFixtures::task(renamed));
        QCOMPARE(m_row->currentStatus(), Status::completed);
        applyLiveStatus(u"task-1"_s, Status::inProgress);
        QCOMPARE(m_row->currentStatus(), Status::inProgress);
        QVERIFY(finished.wait(5000));
        QCOMPARE(m_row->currentStatus(), Status::completed);
    }

    void storeStatusMovesTheCircle()
    {
        makeRow(TaskEditFixtures::task());
        TaskEditFixtures::TaskFields elsewhere;
        elsewhere.id = u"task-2"_s;
        elsewhere.status = Status::completed;
        // A change to task-2 leaves the row alone. The following upsert adds task-1 to the store
        // and moves the circle synchronously.
        m_store->upsertTask(TaskEditFixtures::task(elsewhere));
        QCOMPARE(m_row->currentStatus(), Status::notStarted);
        // At once, with no notification.
        TaskEditFixtures::TaskFields done;
        done.status = Status::completed;
        m_store->upsertTask(TaskEditFixtures::task(done));
        QCOMPARE(m_row->currentStatus(), Status::completed);
    }

    void storeCopyUpdatesInPlace()
    {
        makeRow(TaskEditFixtures::task());
        // The title label follows every store write for this task id, and ignores writes for other
        // ids.
        QCOMPARE(m_row->contentView()->titleLabel()->text(), u"Write report"_s);
        TaskEditFixtures::TaskFields renamed;
        renamed.title.emplace(u"Write the report"_s);
        m_store->upsertTask(TaskEditFixtures::task(renamed));
        QCOMPARE(m_row->contentView()->titleLabel()->text(), u"Write the report"_s);
        // Another task's change is not this row's business.
        TaskEditFixtures::TaskFields other;
        other.id = u"task-2"_s;
        other.title.emplace(u"Other"_s);
        m_store->upsertTask(TaskEditFixtures::task(other));
        QCOMPARE(m_row->contentView()->titleLabel()->text(), u"Write the report"_s);
    }

private:
    static void postStatusNotice(const QString &taskId, const QString &status)
    {
        // Posted with no sender; the userInfo carries the task id and the raw status string.
        NotificationCenter::defaultCenter().post(NotificationNames::taskStatusUpdated, nullptr,
                                                 {{u"taskId"_s, taskId}, {u"status"_s, status}});
    }

    // What the store does with a status event of the stream: its own entry
    // (when it holds the task) first, then the notice.
    void applyLiveStatus(const QString &taskId, Status status)
    {
        // Only a task the store already holds gets its entry updated. The notice is posted either
        // way, with the status's raw string from rawValue.
        if (const auto found = m_store->tasks().constFind(taskId); found != m_store->tasks().constEnd())
            m_store->upsertTask(found->withUpdatedStatus(status));
        postStatusNotice(taskId, TaskItem::rawValue(status));
    }

    void makeRow(const TaskItem &task, ModernTaskRow::Options options = {})
    {
        // The old row is destroyed before the new one is built. The new row is sized 420 wide at
        // the height it asks for, then shown and exposed, so its visibility and mouse events
        // behave as on screen.
        m_row.reset();
        m_row = std::make_unique<ModernTaskRow>(*m_store, task, std::move(options));
        m_row->resize(420, m_row->heightForWidth(420));
        m_row->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_row.get()));
    }

    // The fixture outlives every test. The store and the row are rebuilt for each test.
    AppStateFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<ModernTaskRow> m_row;
};

// QTEST_MAIN supplies main(), and including the moc output is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(ModernTaskRowTests)
#include "ModernTaskRowTests.moc"
