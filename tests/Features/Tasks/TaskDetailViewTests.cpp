/*
 * Tests TaskDetailView, the task panel, against a fake backend and a store built with a signed-in
 * account and three projects. Before each test, init programs the backend with an open event
 * stream and empty message histories for both chats. makePanel then builds, sizes and shows a
 * panel for a task id with a fixed clock. The tests cover the static resolveChatId, then drive the
 * panel through store upserts, NotificationCenter posts, clicks and key presses on its selector.
 * They observe the panel through its accessors, its chatViewReplaced and projectUpdateFinished
 * signals, the store, captured log lines and the /update_task requests.
 */
#include "AppStateFixture.h"
#include "LogCapture.h"
#include "SignedInAccount.h"
#include "TaskEditFixtures.h"

#include "Features/Tasks/Views/TaskDetailView.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "UI/DesignSystem/ProjectPickerMenuItem.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

// The task panel: which chat it embeds and when it swaps it for a fresh
// one, what its header shows, and moving the task to another project
// against the fake backend, including answers that arrive out of order.
namespace {

// Two fixed chat ids, used only so tests can tell the two chats apart in identities and effective
// ids.
const QString chatA = u"6a1f0e1c-0000-4000-8000-00000000000a"_s;
const QString chatB = u"6a1f0e1c-0000-4000-8000-00000000000b"_s;
const QString updatePath = u"/update_task"_s;

// Lets a QString data column carry an optional: "-" means absent, and any other text, blank or
// empty included, is a present value.
std::optional<QString> given(const QString &text)
{
    return text == u"-"_s ? std::nullopt : std::optional<QString>(text);
}

// A 200 status gets a success body and any other status an error body; delayMs holds the answer
// back so tests can watch the panel while the update is in flight.
FakeBackend::Reply updateReply(int delayMs = 0, int status = 200)
{
    FakeBackend::Reply reply = FakeBackend::Reply::json(
        status, status == 200 ? QByteArray(R"({"success":true,"message":"ok"})") : QByteArray(R"({"error":"x"})"));
    reply.delayMs = delayMs;
    return reply;
}

} // namespace

class TaskDetailViewTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QVERIFY(m_account.start());
    }

    void init()
    {
        m_fixture.backend().clearRequests();
        // The reply is a single SSE comment frame, so a connection to the stream gets an answer
        // and stays open until cleanup closes the streams.
        m_fixture.backend().on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        // Both chats answer with an empty history, so whichever chat a view loads finds no
        // messages.
        for (const QString &chat : {chatA, chatB})
            m_fixture.backend().on("GET", u"/chat/"_s + chat + u"/messages"_s,
                                   FakeBackend::Reply::json(200, R"({"messages":[]})"));
        AppState::Services services;
        services.account = &m_account.service();
        m_store = m_fixture.makeStore(services);
        // Work, Home and Garden in this order; the project tests rely on selector rows following
        // it, so rows[1] is Home and rows[2] is Garden.
        m_store->setProjects({TaskEditFixtures::project(u"p-work"_s, u"Work"_s),
                              TaskEditFixtures::project(u"p-home"_s, u"Home"_s),
                              TaskEditFixtures::project(u"p-garden"_s, u"Garden"_s)});
    }

    void cleanup()
    {
        // The panel goes before the store it was built on, and open event streams are closed last.
        m_panel.reset();
        m_store.reset();
        m_fixture.backend().closeStreams();
    }

    // ---- The chat -----------------------------------------------------------

    void resolveChatId_data()
    {
        QTest::addColumn<QString>("current");  // "-": none
        QTest::addColumn<QString>("taskChat"); // "-": none; "!": no task
        QTest::addColumn<QString>("expected");
        // A settled chat id wins once trimmed; a blank or absent one falls back to the task's
        // chat, also trimmed. A blank task chat, no chat or no task gives an empty QString.
        QTest::newRow("settled wins") << chatA << chatB << chatA;
        QTest::newRow("settled is trimmed") << (u"  "_s + chatA + u"\n"_s) << chatB << chatA;
        QTest::newRow("blank settled falls back") << u"   "_s << chatB << chatB;
        QTest::newRow("none settled falls back") << u"-"_s << (u" "_s + chatB + u" "_s) << chatB;
        QTest::newRow("blank task chat is none") << u"-"_s << u"  "_s << QString();
        QTest::newRow("no chat") << u"-"_s << u"-"_s << QString();
        QTest::newRow("no task") << u"-"_s << u"!"_s << QString();
    }

    void resolveChatId()
    {
        QFETCH(QString, current);
        QFETCH(QString, taskChat);
        QFETCH(QString, expected);
        std::optional<TaskItem> task;
        // "!" leaves the task as nullopt, covering a task id that is not in the store.
        if (taskChat != u"!"_s) {
            TaskEditFixtures::TaskFields fields;
            fields.chatId = given(taskChat);
            task = TaskEditFixtures::task(fields);
        }
        QCOMPARE(TaskDetailView::resolveChatId(given(current), task), expected);
    }

    // An unknown task id still builds a panel: empty title, "No Project" chip, no time, an
    // identity ending in "-empty" and no settled chat. Each of the two info lines is logged
    // exactly once.
    void missingTask()
    {
        LogCapture log;
        makePanel(u"task-9"_s);
        QCOMPARE(m_panel->titleLabel()->text(), QString());
        QCOMPARE(m_panel->projectChip()->accessibleName(), u"No Project"_s);
        QVERIFY(!m_panel->scheduledTimeLabel()->isVisible());
        QCOMPARE(m_panel->chatIdentity(), u"task-9-empty"_s);
        QVERIFY(m_panel->chatView());
        QVERIFY(!m_panel->currentChatId());
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Task,
                           u"🔍 TaskDetailView.onAppear - task exists: false"_s),
                 1);
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Task,
                           u"Task task-9 has no chat, will create one when first message is sent"_s),
                 1);
    }

    // The identity joins the task id and the trimmed chat id, so surrounding spaces never reach
    // the chat view.
    void settlesOnTheTasksChat()
    {
        TaskEditFixtures::TaskFields fields;
        fields.chatId.emplace(u" "_s + chatA + u" "_s);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        makePanel();
        // Kept as it came; used trimmed.
        QCOMPARE(m_panel->currentChatId(), std::optional<QString>(u" "_s + chatA + u" "_s));
        QCOMPARE(m_panel->resolvedChatId(), chatA);
        QCOMPARE(m_panel->chatIdentity(), u"task-1-"_s + chatA);
        QCOMPARE(m_panel->chatView()->effectiveChatId(), chatA);
    }

    void chatIdChangesSwapTheChat()
    {
        m_store->upsertTask(TaskEditFixtures::task());
        makePanel();
        QCOMPARE(m_panel->chatIdentity(), u"task-1-empty"_s);
        // QPointer becomes null once the replaced view is destroyed; the QTRY_VERIFY below lets
        // the event loop run until that happens.
        QPointer<ChatView> first = m_panel->chatView();
        QSignalSpy replaced(m_panel.get(), &TaskDetailView::chatViewReplaced);

        // The store gives the task a chat: a fresh chat view for it.
        LogCapture log;
        TaskEditFixtures::TaskFields fields;
        fields.chatId.emplace(chatA);
        // Upserting the task with a chat id is what moves the panel from the empty identity to
        // chatA.
        m_store->upsertTask(TaskEditFixtures::task(fields));
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Task,
                           u"Task task-1 chat ID updated to "_s + chatA + u" via task binding"_s),
                 1);
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(m_panel->chatIdentity(), u"task-1-"_s + chatA);
        QVERIFY(m_panel->chatView() != first);
        QTRY_VERIFY(!first);
        QCOMPARE(m_panel->chatView()->effectiveChatId(), chatA);

        // Another write of the same value, or a title change, keeps the chat view.
        ChatView *second = m_panel->chatView();
        // fields still carries chatA, so this upsert changes only the title.
        fields.title.emplace(u"Renamed"_s);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        QCOMPARE(m_panel->chatView(), second);
        QCOMPARE(m_panel->titleLabel()->text(), u"Renamed"_s);

        // Notifications: another task, missing or non-text values change nothing.
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // In turn: another task, no chatId key, a non-string chatId, and no user info at all; none
        // may swap the chat.
        center.post(NotificationNames::taskChatIdUpdated, nullptr, {{u"taskId"_s, u"task-2"_s}, {u"chatId"_s, chatB}});
        center.post(NotificationNames::taskChatIdUpdated, nullptr, {{u"taskId"_s, u"task-1"_s}});
        center.post(NotificationNames::taskChatIdUpdated, nullptr, {{u"taskId"_s, u"task-1"_s}, {u"chatId"_s, 7}});
        center.post(NotificationNames::taskChatIdUpdated);
        QCOMPARE(m_panel->chatView(), second);
        QCOMPARE(replaced.size(), 1);

        // A well-formed post for this task swaps to chatB without any store write, and the spy
        // count goes to 2.
        center.post(NotificationNames::taskChatIdUpdated, nullptr, {{u"taskId"_s, u"task-1"_s}, {u"chatId"_s, chatB}});
        QCOMPARE(m_panel->currentChatId(), std::optional<QString>(chatB));
        QCOMPARE(replaced.size(), 2);
        QCOMPARE(m_panel->chatView()->effectiveChatId(), chatB);
    }

    // Rows: the chat already settled, no chat, and an empty chat id. None of these writes counts
    // as a new chat.
    void storeChangesThatAreNoNewChat_data()
    {
        QTest::addColumn<QString>("newChat"); // "-": none
        QTest::newRow("same as settled") << chatA;
        QTest::newRow("none") << u"-"_s;
        QTest::newRow("empty") << QString();
    }

    void storeChangesThatAreNoNewChat()
    {
        QFETCH(QString, newChat);
        TaskEditFixtures::TaskFields fields;
        fields.chatId.emplace(chatA);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        makePanel();
        fields.chatId = given(newChat);
        LogCapture log;
        m_store->upsertTask(TaskEditFixtures::task(fields));
        // No "via task binding" line means the store write did not trigger a chat change.
        QVERIFY(log.linesContaining(u"via task binding"_s).isEmpty());
        QCOMPARE(m_panel->currentChatId(), std::optional<QString>(chatA));
        QCOMPARE(m_panel->resolvedChatId(), chatA);
    }

    // ---- Header -------------------------------------------------------------

    void header_data()
    {
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("time"); // empty: hidden
        // The time text is relative to the fixture's clock injected in makePanel. Fractional
        // seconds are accepted; an unknown project shows "No Project", and a bare date hides the
        // time label.
        QTest::newRow("project and time") << u"p-home"_s << u"2026-12-01T12:00:00Z"_s << u"Home"_s << u"in 2 hr."_s;
        QTest::newRow("fractions") << u"p-work"_s << u"2026-11-28T09:30:00.500Z"_s << u"Work"_s << u"3 days ago"_s;
        QTest::newRow("unknown project, bare date") << u"p-x"_s << u"2026-12-01"_s << u"No Project"_s << QString();
    }

    void header()
    {
        QFETCH(QString, projectId);
        QFETCH(QString, scheduled);
        QFETCH(QString, chip);
        QFETCH(QString, time);
        TaskEditFixtures::TaskFields fields;
        fields.projectId.emplace(projectId);
        fields.scheduledTime.emplace(scheduled);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        makePanel();
        QCOMPARE(m_panel->titleLabel()->text(), u"Write report"_s);
        QCOMPARE(m_panel->projectChip()->accessibleName(), chip);
        QCOMPARE(m_panel->scheduledTimeLabel()->isVisible(), !time.isEmpty());
        if (!time.isEmpty())
            QCOMPARE(m_panel->scheduledTimeLabel()->text(), time);
    }

    // A title wider than the panel ends in "…" inside it and is whole in the tooltip.
    void longTitleIsElidedAtTheEnd()
    {
        TaskEditFixtures::TaskFields fields;
        // Repeated three times, so the title is far wider than the 520-pixel panel.
        fields.title = u"Prepare the quarterly report for the board with every figure checked twice "_s.repeated(3);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        makePanel();
        auto *title = m_panel->findChild<QLabel *>(u"TaskDetailTitle"_s);
        QTRY_VERIFY(title->text().endsWith(u'…'));
        // Everything before the ellipsis must be a prefix of the full title, which proves the cut
        // is at the end.
        QVERIFY(fields.title->startsWith(title->text().chopped(1)));
        QCOMPARE(title->toolTip(), *fields.title);
        QTRY_VERIFY(title->geometry().left() >= 0);
        QVERIFY(title->geometry().right() <= m_panel->width());
        // Wider, more of it shows.
        const qsizetype shownBefore = title->text().size();
        // Once the panel is wider, QTRY_VERIFY waits for the re-elided text to grow.
        m_panel->resize(900, 640);
        QTRY_VERIFY(title->text().size() > shownBefore);
    }

    void closeButton()
    {
        int closed = 0;
        m_store->upsertTask(TaskEditFixtures::task());
        // The close button's only effect checked here is one call of the onClose callback.
        makePanel(u"task-1"_s, [&closed] { ++closed; });
        m_panel->closeButton()->click();
        QCOMPARE(closed, 1);
    }

    // ---- Project change ----------------------------------------------------

    void currentProjectSendsNothing()
    {
        TaskEditFixtures::TaskFields fields;
        fields.projectId.emplace(u"p-work"_s);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        makePanel();
        m_panel->projectChip()->click();
        QVERIFY(m_panel->isProjectSelectorShown());
        // One row per project in the store.
        QList<ProjectPickerMenuItem *> rows = selectorRows();
        QCOMPARE(rows.size(), 3);
        // Real rows a pointer can hit, one under the other.
        for (ProjectPickerMenuItem *row : rows)
            QTRY_VERIFY(row->isVisible() && row->height() >= row->sizeHint().height());
        QVERIFY(rows[1]->mapTo(m_panel.get(), QPoint()).y() > rows[0]->mapTo(m_panel.get(), QPoint()).y());
        // The task's current project, Work, is the selected row.
        QVERIFY(rows[0]->isSelected());
        QVERIFY(!rows[1]->isSelected());
        // Picking the current project closes the selector; the 50 ms wait gives any request time
        // to reach the backend before checking that none was sent.
        QTest::mouseClick(rows[0], Qt::LeftButton, {}, rows[0]->rect().center());
        QTRY_VERIFY(!m_panel->isProjectSelectorShown());
        QTest::qWait(50);
        QVERIFY(m_fixture.backend().requestsTo(updatePath).isEmpty());
    }

    void escapeClosesTheSelector()
    {
        m_store->upsertTask(TaskEditFixtures::task());
        makePanel();
        m_panel->projectChip()->click();
        QVERIFY(m_panel->isProjectSelectorShown());
        // Escape is sent to the selector widget itself and closes it without any request.
        QTest::keyClick(m_panel->projectSelector(), Qt::Key_Escape);
        QVERIFY(!m_panel->isProjectSelectorShown());
        QVERIFY(m_fixture.backend().requestsTo(updatePath).isEmpty());
    }

    void movesTheTask()
    {
        TaskEditFixtures::TaskFields fields;
        fields.projectId.emplace(u"p-work"_s);
        fields.chatId.emplace(chatA);
        fields.status = TaskItem::TaskStatus::inProgress;
        m_store->upsertTask(TaskEditFixtures::task(fields));
        // The 300 ms delay keeps the update in flight long enough to see the busy state.
        m_fixture.backend().on("POST", updatePath, updateReply(300));
        makePanel();
        m_panel->projectChip()->click();
        QSignalSpy finished(m_panel.get(), &TaskDetailView::projectUpdateFinished);
        selectorRows()[2]->click();
        QTRY_VERIFY(m_panel->isUpdatingProject());
        QVERIFY(!m_panel->projectChip()->isEnabled());
        QVERIFY(m_panel->findChild<QWidget *>(u"TaskProjectUpdatingRow"_s)->isVisible());
        // The store waits for the backend.
        QCOMPARE(m_store->tasks().value(u"task-1"_s, TaskEditFixtures::task()).projectId(),
                 std::optional<QString>(u"p-work"_s));
        QVERIFY(finished.wait(5000));

        const QList<FakeBackend::Request> sent = m_fixture.backend().requestsTo(updatePath);
        QCOMPARE(sent.size(), 1);
        // The body holds only the task id and the new project id. After the answer only the
        // project changes in the store; chat, status and title stay.
        QCOMPARE(sent.first().jsonBody(),
                 (QJsonObject{{u"task_id"_s, u"task-1"_s}, {u"project_id"_s, u"p-garden"_s}}));
        const TaskItem stored = m_store->tasks().value(u"task-1"_s, TaskEditFixtures::task());
        QCOMPARE(stored.projectId(), std::optional<QString>(u"p-garden"_s));
        QCOMPARE(stored.chatId(), std::optional<QString>(chatA));
        QCOMPARE(stored.status(), std::optional<TaskItem::TaskStatus>(TaskItem::TaskStatus::inProgress));
        QCOMPARE(stored.title(), std::optional<QString>(u"Write report"_s));
        QVERIFY(!m_panel->isUpdatingProject());
        QTRY_VERIFY(!m_panel->isProjectSelectorShown());
        QCOMPARE(m_panel->projectChip()->accessibleName(), u"Garden"_s);
    }

    void failureKeepsTheSelectorOpen()
    {
        TaskEditFixtures::TaskFields fields;
        fields.projectId.emplace(u"p-work"_s);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        // An immediate 500 reply, so the failure path runs without delay.
        m_fixture.backend().on("POST", updatePath, updateReply(0, 500));
        makePanel();
        m_panel->projectChip()->click();
        QSignalSpy finished(m_panel.get(), &TaskDetailView::projectUpdateFinished);
        LogCapture log;
        selectorRows()[1]->click();
        QVERIFY(finished.wait(10000));
        // After a failure the selector stays open, the chip is enabled again, and the store keeps
        // Work.
        QVERIFY(m_panel->isProjectSelectorShown());
        QVERIFY(!m_panel->isUpdatingProject());
        QVERIFY(m_panel->projectChip()->isEnabled());
        QCOMPARE(m_store->tasks().value(u"task-1"_s, TaskEditFixtures::task()).projectId(),
                 std::optional<QString>(u"p-work"_s));
        // Exactly one error line is logged in the Task category, with a fixed prefix.
        QCOMPARE(log.messages(Logger::Level::Error, Logger::Category::Task).size(), 1);
        QVERIFY(log.messages(Logger::Level::Error, Logger::Category::Task)
                    .first()
                    .startsWith(u"Failed to update task project: "_s));
    }

    // Mended: the first answer to arrive wrote the store and ended the
    // spinner, so an older request answering last showed its project.
    void onlyTheNewestAnswerCounts()
    {
        TaskEditFixtures::TaskFields fields;
        fields.projectId.emplace(u"p-work"_s);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        // Replies are chosen per request: the move to Home waits 700 ms, any other move 50 ms.
        m_fixture.backend().onRequest("POST", updatePath, [](const FakeBackend::Request &request) {
            // The move to Home answers slowly, the move to Garden at once.
            const bool slow = request.jsonBody().value(u"project_id"_s).toString() == u"p-home"_s;
            return updateReply(slow ? 700 : 50);
        });
        makePanel();
        m_panel->projectChip()->click();
        QSignalSpy finished(m_panel.get(), &TaskDetailView::projectUpdateFinished);
        selectorRows()[1]->click(); // Home
        QTRY_VERIFY(m_panel->isUpdatingProject());
        // Waiting for Home's request to reach the backend before picking Garden fixes the order in
        // which the two requests are sent.
        QTRY_COMPARE(m_fixture.backend().requestsTo(updatePath).size(), 1);
        selectorRows()[2]->click(); // Garden
        QTRY_COMPARE(m_fixture.backend().requestsTo(updatePath).size(), 2);
        // Garden's quick answer may already be in while the wait above ran.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(m_store->tasks().value(u"task-1"_s, TaskEditFixtures::task()).projectId(),
                 std::optional<QString>(u"p-garden"_s));
        QVERIFY(!m_panel->isUpdatingProject());
        // The late answer for Home changes nothing.
        QTest::qWait(900);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_store->tasks().value(u"task-1"_s, TaskEditFixtures::task()).projectId(),
                 std::optional<QString>(u"p-garden"_s));
        QCOMPARE(m_panel->projectChip()->accessibleName(), u"Garden"_s);
    }

    // The user moves on before the backend answers: the move still lands
    // in the store, which the list follows.
    void closedPanelStillMovesTheTask()
    {
        TaskEditFixtures::TaskFields fields;
        fields.projectId.emplace(u"p-work"_s);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        m_fixture.backend().on("POST", updatePath, updateReply(300));
        makePanel();
        m_panel->projectChip()->click();
        selectorRows()[2]->click(); // Garden
        QTRY_COMPARE(m_fixture.backend().requestsTo(updatePath).size(), 1);
        // The panel is destroyed while its request is still in flight.
        m_panel.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_store->tasks().value(u"task-1"_s, TaskEditFixtures::task()).projectId(),
                                  std::optional<QString>(u"p-garden"_s), 5000);
    }

    void taskGoneBeforeTheAnswer()
    {
        TaskEditFixtures::TaskFields fields;
        fields.projectId.emplace(u"p-work"_s);
        m_store->upsertTask(TaskEditFixtures::task(fields));
        m_fixture.backend().on("POST", updatePath, updateReply(300));
        makePanel();
        m_panel->projectChip()->click();
        QSignalSpy finished(m_panel.get(), &TaskDetailView::projectUpdateFinished);
        selectorRows()[1]->click();
        QTRY_VERIFY(m_panel->isUpdatingProject());
        // The task leaves the store while its update is in flight.
        m_store->removeTask(u"task-1"_s);
        // The update still finishes, the task is not written back into the store, and the selector
        // closes.
        QVERIFY(finished.wait(5000));
        QVERIFY(!m_store->tasks().contains(u"task-1"_s));
        QTRY_VERIFY(!m_panel->isProjectSelectorShown());
    }

private:
    // Drops any earlier panel first. The injected clock returns the fixture's now, so relative
    // times are fixed. The panel is shown and exposed because the visibility, geometry and click
    // checks need a real window.
    void makePanel(const QString &taskId = u"task-1"_s, std::function<void()> onClose = {})
    {
        m_panel.reset();
        TaskDetailView::Services services;
        services.clock = [this] { return m_fixture.now; };
        m_panel = std::make_unique<TaskDetailView>(*m_store, taskId, std::move(onClose), nullptr, services);
        m_panel->resize(520, 640);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    }

    QList<ProjectPickerMenuItem *> selectorRows() const
    {
        // Gives an empty list while no selector exists, so callers can index rows only after
        // opening it.
        if (!m_panel->projectSelector())
            return {};
        return m_panel->projectSelector()->findChildren<ProjectPickerMenuItem *>();
    }

    AppStateFixture m_fixture;
    SignedInAccount m_account;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskDetailView> m_panel;
};

QTEST_MAIN(TaskDetailViewTests)
#include "TaskDetailViewTests.moc"
