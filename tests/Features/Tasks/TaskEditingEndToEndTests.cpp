/*
 * Drives the whole task screen against the fake backend through one task's life: it is created in
 * the modal with a "#" mention picked from the list, completed from its row, then opened in the
 * detail panel and moved to another project. init re-registers the backend's replies before every
 * test and builds a fresh store connected to the event stream. showView then builds the TaskView
 * over that store and waits for the first load to finish. row() rebuilds the list canvas before
 * every lookup, so a row pointer fetched earlier may be stale and is looked up again after the
 * list changes.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskScreenNavigation.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/HeaderActionButtons.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/NewCreateTaskModal.h"
#include "Features/Tasks/Views/ProjectSuggestionsView.h"
#include "Features/Tasks/Views/TaskCreationBar.h"
#include "Features/Tasks/Views/TaskDetailView.h"
#include "Features/Tasks/Views/TaskInputField.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "Features/Tasks/Views/TaskView.h"
#include "UI/DesignSystem/PopupOverlay.h"
#include "UI/DesignSystem/ProjectPickerMenuItem.h"

#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// Editing a task on the real task screen, against the fake backend: typed in
// the new-task modal with a "#" mention chosen from the list, completed with
// one click on its circle, then opened in the panel and moved to another
// project while its chat shows.
namespace {

// The chat id the create reply hands back; the messages route and the panel's chat view checks
// both key on it.
const QString newChat = u"7c2d9e10-0000-4000-8000-0000000000c1"_s;

} // namespace

class TaskEditingEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fixture starts once for the whole run; if it fails to start, the run fails here.
    void initTestCase() { QVERIFY(m_fixture.start()); }

    // Requests from the previous test are cleared first, so requestsTo counts only this test's
    // calls. The stream opens with a single comment line, and the lists hold three projects and
    // one task "a" in p1, which showView waits to see.
    void init()
    {
        FakeBackend &backend = m_fixture.backend();
        backend.clearRequests();
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", u"/projects"_s,
                   FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Homework"_s),
                                                                  project(u"p2"_s, u"Work"_s),
                                                                  project(u"p3"_s, u"Garden"_s)})));
        backend.on("GET", taskListPath,
                   FakeBackend::Reply::json(200, taskListBody({task(u"a"_s, u"not_started"_s, u"p1"_s,
                                                                    u"Water plants"_s, u"2025-01-03T00:00:00Z"_s)})));
        // Registered up front so the new task's chat has an empty message list to load once the
        // panel shows it.
        backend.on("GET", u"/chat/"_s + newChat + u"/messages"_s, FakeBackend::Reply::json(200, R"({"messages":[]})"));
        m_store = m_fixture.makeStore();
        m_store->startSSEConnection(m_fixture.storeFixture().server().baseUrl());
    }

    // The view is dropped before the store it was built on, and streams are closed last so the
    // next init starts with none open.
    void cleanup()
    {
        m_view.reset();
        m_store.reset();
        m_fixture.backend().closeStreams();
    }

    void typeMentionCompleteAndMove()
    {
        FakeBackend &backend = m_fixture.backend();
        showView();

        // The modal, with a "#" mention: Down and Return take "Work".
        QSettings().setValue(u"showingProjectSuggestions"_s, true); // left over from an earlier session
        // The plus button on the creation bar opens the modal, which must then take focus in its
        // input field.
        QTest::mouseClick(m_view->creationBar()->plusButton(), Qt::LeftButton);
        QTRY_VERIFY(m_view->createModal());
        NewCreateTaskModal *modal = m_view->createModal();
        QTRY_VERIFY(modal->inputField()->hasFocus());
        // "wo" matches two of Homework, Work and Garden. Down moves the highlight from the first
        // match to the second, and Return takes Work, writes its name into the text and makes p2
        // the new task's project.
        QTest::keyClicks(modal->inputField(), u"Call #wo"_s);
        QTRY_VERIFY(modal->suggestionsView());
        QCOMPARE(modal->projectSuggestions().size(), 2);
        QTest::keyClick(modal->inputField(), Qt::Key_Down);
        QTest::keyClick(modal->inputField(), Qt::Key_Return);
        QCOMPARE(modal->inputField()->text(), u"Call #Work "_s);
        QCOMPARE(m_view->state().newTaskProject()->id(), u"p2"_s);

        // Return creates it: the whole text, Work's id.
        FakeBackend::Reply created =
            FakeBackend::Reply::json(200, (u"{\"task_id\":\"real-1\",\"chat_id\":\""_s + newChat + u"\"}"_s).toUtf8());
        // The reply comes 100 ms late and carries the backend's id "real-1" and the new chat.
        created.delayMs = 100;
        backend.on("POST", u"/create_task"_s, created);
        QTest::keyClick(modal->inputField(), Qt::Key_Return);
        QTRY_VERIFY(!m_view->createModal());
        QTRY_COMPARE(backend.requestsTo(u"/create_task"_s).size(), 1);
        const QJsonObject createBody = backend.requestsTo(u"/create_task"_s).first().jsonBody();
        // The posted text is trimmed: the field's "Call #Work " goes out as "Call #Work".
        QCOMPARE(createBody.value(u"task"_s).toString(), u"Call #Work"_s);
        QCOMPARE(createBody.value(u"project_id"_s).toString(), u"p2"_s);
        // The row appears under the backend's id, so the create reply's task_id reaches the list.
        QTRY_VERIFY(row(u"real-1"_s));

        // One click on the circle: completed at once, confirmed by the backend.
        m_view->navigation().closeDetailPanel();
        // The panel is confirmed hidden before the circle is clicked, so the later card click is
        // what opens it.
        QTRY_VERIFY(!m_view->state().isDetailPanelVisible());
        FakeBackend::Reply toggled = FakeBackend::Reply::json(
            200, R"({"success":true,"message":"Task toggled","new_status":"completed"})");
        // With the reply 200 ms late, the status check right after the click shows the row
        // completed before the backend has answered.
        toggled.delayMs = 200;
        backend.on("POST", u"/tasks/real-1/toggle"_s, toggled);
        auto *shown = static_cast<ModernTaskRow *>(row(u"real-1"_s));
        QTRY_VERIFY(shown->statusCircle()->isVisible());
        QTest::mouseClick(shown->statusCircle(), Qt::LeftButton, {}, shown->statusCircle()->rect().center());
        QCOMPARE(shown->currentStatus(), TaskItem::TaskStatus::completed);
        QTRY_COMPARE(backend.requestsTo(u"/tasks/real-1/toggle"_s).size(), 1);
        const FakeBackend::Request toggle = backend.requestsTo(u"/tasks/real-1/toggle"_s).first();
        QCOMPARE(toggle.method, QByteArray("POST"));
        QCOMPARE(toggle.body, QByteArray("{}"));
        // The store ends with the task completed while keeping the title, project and chat from
        // creation, so the toggle changed only the status.
        QTRY_VERIFY(m_store->tasks().contains(u"real-1"_s)
                    && m_store->tasks().value(u"real-1"_s, task(u"x"_s)).status() == TaskItem::TaskStatus::completed);
        // The second argument to value() is only a fallback for an id the store lacks.
        const TaskItem stored = m_store->tasks().value(u"real-1"_s, task(u"x"_s));
        QCOMPARE(stored.title(), std::optional<QString>(u"Call #Work"_s));
        QCOMPARE(stored.projectId(), std::optional<QString>(u"p2"_s));
        QCOMPARE(stored.chatId(), std::optional<QString>(newChat));

        // Done tasks: the row shows completed.
        QTest::mouseClick(m_view->headerButtons()->doneToggle(), Qt::LeftButton);
        // The header's done toggle changes which tasks the list shows, so the row is fetched again
        // instead of reusing the earlier pointer.
        QTRY_VERIFY(row(u"real-1"_s));
        shown = static_cast<ModernTaskRow *>(row(u"real-1"_s));
        QCOMPARE(shown->currentStatus(), TaskItem::TaskStatus::completed);
        // A completed circle is drawn as a green ring with a filled disc.
        QCOMPARE(shown->statusCircle()->look().ring, QColor(Qt::green));
        QVERIFY(shown->statusCircle()->look().hasDisc);

        // The panel: its chat, and a move to Garden.
        QTest::mouseClick(shown->card(), Qt::LeftButton, {}, shown->card()->rect().center());
        // A click at the card's centre opens the detail panel for that task.
        QTRY_VERIFY(m_view->detailView());
        TaskDetailView *panel = m_view->detailView();
        QCOMPARE(panel->taskId(), u"real-1"_s);
        QVERIFY(panel->chatView());
        // The panel's chat is the one the create reply returned, and it is shown along with the
        // task.
        QCOMPARE(panel->chatView()->effectiveChatId(), newChat);
        QTRY_VERIFY(panel->chatView()->isVisible());
        // The project chip names the task's current project through its accessible name.
        QCOMPARE(panel->projectChip()->accessibleName(), u"Work"_s);

        // Registered before the chip click so the move's update request gets a success reply.
        backend.on("POST", u"/update_task"_s, FakeBackend::Reply::json(200, R"({"success":true,"message":"ok"})"));
        QTest::mouseClick(panel->projectChip(), Qt::LeftButton);
        QTRY_VERIFY(panel->projectSelector());
        // Picker rows are named "TaskProjectRow-" followed by the project id; the wait allows for
        // the p3 row to be built after the menu opens.
        QTRY_VERIFY(panel->projectSelector()->findChild<ProjectPickerMenuItem *>(u"TaskProjectRow-p3"_s));
        auto *garden = panel->projectSelector()->findChild<ProjectPickerMenuItem *>(u"TaskProjectRow-p3"_s);
        QCOMPARE(garden->text(), u"Garden"_s);
        QTRY_VERIFY(garden->isVisible());
        QTest::mouseClick(garden, Qt::LeftButton, {}, garden->rect().center());
        QTRY_COMPARE(backend.requestsTo(u"/update_task"_s).size(), 1);
        // The update carries only the task id and the one changed field.
        QCOMPARE(backend.requestsTo(u"/update_task"_s).first().jsonBody(),
                 (QJsonObject{{u"task_id"_s, u"real-1"_s}, {u"project_id"_s, u"p3"_s}}));
        QTRY_COMPARE(m_store->tasks().value(u"real-1"_s, task(u"x"_s)).projectId(), std::optional<QString>(u"p3"_s));
        // After the pick no project picker may show, whether the panel was rebuilt or not; the
        // next check then requires the panel to still exist.
        QTRY_VERIFY(!m_view->detailView() || !m_view->detailView()->isProjectSelectorShown());
        QVERIFY(m_view->detailView());
        QCOMPARE(m_view->detailView()->projectChip()->accessibleName(), u"Garden"_s);
        // The move keeps the completed status, and the chat stays visible in the panel.
        QCOMPARE(m_store->tasks().value(u"real-1"_s, task(u"x"_s)).status(),
                 std::optional<TaskItem::TaskStatus>(TaskItem::TaskStatus::completed));
        QVERIFY(m_view->detailView()->chatView()->isVisible());
    }

private:
    // Waits until the window is active, loading has ended, all three projects are in the store and
    // task "a" has a row, so every test starts on a loaded screen.
    void showView()
    {
        m_view = std::make_unique<TaskView>(*m_store, m_fixture.account());
        m_view->resize(1100, 720);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_VERIFY(!m_view->state().isLoading());
        QTRY_COMPARE(m_store->projects().size(), 3);
        QTRY_VERIFY(row(u"a"_s));
    }

    // Rebuilds the canvas before each lookup so the rows match the store's latest tasks; a null
    // return lets the QTRY checks poll until the row appears.
    QWidget *row(const QString &taskId) const
    {
        m_view->listCanvas()->rebuildNow();
        return m_view->listCanvas()->rowWidget(taskId);
    }

    TaskScreenFixture m_fixture;
    // The fixture lives for the whole run; the store and view are made in each test and dropped in
    // cleanup.
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskView> m_view;
};

QTEST_MAIN(TaskEditingEndToEndTests)
#include "TaskEditingEndToEndTests.moc"
