/*
 * End-to-end tests that show a TaskView over an AppState whose HTTP requests and event stream are
 * answered by the fixture's FakeBackend. init registers default replies and opens the store's
 * event stream before each test. The replies are a stream that only says it is connected, two
 * projects, and three tasks, one of them completed. A test may override any reply with backend.on,
 * then build the screen through showView. It drives the screen with keystrokes, clicks and frames
 * pushed with pushChunk. It reads back the canvas's built rows and headers, the content face and
 * the error lines, polling with QTRY_ where replies and events arrive asynchronously.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskDeleter.h"
#include "Features/Tasks/TaskListLoader.h"
#include "Features/Tasks/TaskLiveUpdates.h"
#include "Features/Tasks/TaskScreenNavigation.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/FloatingActionButton.h"
#include "Features/Tasks/Views/HeaderActionButtons.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/ProjectHeaderView.h"
#include "Features/Tasks/Views/TaskAlertPopup.h"
#include "Features/Tasks/Views/TaskCreationBar.h"
#include "Features/Tasks/Views/TaskDetailView.h"
#include "Features/Tasks/Views/TaskErrorLine.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "Features/Tasks/Views/TaskView.h"
#include "ScopedEnv.h"
#include "UI/DesignSystem/PopupOverlay.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

namespace {

// Wraps a JSON object as one server-sent event: a compact "data: " line followed by the blank line
// that ends the event.
QByteArray frame(const QJsonObject &data)
{
    return "data: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

} // namespace

// The projects tab as the user meets it, against the fake backend: the
// grouped list, a task typed into the bar, a status change over the live
// event stream, and two tasks deleted through the confirmation.
class TaskViewEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        FakeBackend &backend = m_fixture.backend();
        // Recorded requests are cleared so that requestsTo counts only what this test causes.
        backend.clearRequests();
        // The stream reply is a single comment line, so no event arrives until a test pushes one.
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", u"/projects"_s,
                   FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Inbox"_s),
                                                                  project(u"p2"_s, u"Work"_s, true)})));
        // The tasks have falling creation times, and c is completed. So the open list shows a then
        // b, and the done list shows c.
        backend.on("GET", taskListPath,
                   FakeBackend::Reply::json(
                       200, taskListBody({task(u"a"_s, u"not_started"_s, u"p1"_s, u"Write report"_s,
                                               u"2025-01-03T00:00:00Z"_s),
                                          task(u"b"_s, u"in_progress"_s, u"p2"_s, u"Call Anna"_s,
                                               u"2025-01-02T00:00:00Z"_s),
                                          task(u"c"_s, u"completed"_s, u"p1"_s, u"Old thing"_s,
                                               u"2025-01-01T00:00:00Z"_s)})));
        m_store = m_fixture.makeStore();
        // The stream is opened for each test against the fixture's server, so frames pushed later
        // reach this store.
        m_store->startSSEConnection(m_fixture.storeFixture().server().baseUrl());
    }

    void cleanup()
    {
        // The view is dropped before the store it was built on. The backend's streams are then
        // closed so no stream outlives the test.
        m_view.reset();
        m_store.reset();
        m_fixture.backend().closeStreams();
    }

    void loadsAndGroups()
    {
        showView();
        // Headers follow the store's project order. c is completed and not shown, so only two rows
        // are built, and a successful load leaves the error line hidden.
        QCOMPARE(m_view->contentFace(), TaskView::ContentFace::list);
        QStringList headers;
        for (QWidget *header : m_view->listCanvas()->builtHeaders())
            headers.append(static_cast<ProjectHeaderView *>(header)->project().name());
        QCOMPARE(headers, (QStringList{u"Inbox"_s, u"Work"_s}));
        QCOMPARE(rowIds(), (QStringList{u"a"_s, u"b"_s}));
        QVERIFY(m_view->errorLine()->isHidden());
    }

    void firstLoadFailureShowsTheErrorLineInPlace()
    {
        // Only the task list fails, with status 500, and nothing has been listed yet, so this is a
        // failure of the very first load.
        m_fixture.backend().on("GET", taskListPath, FakeBackend::Reply::json(500, "{}"));
        m_view = std::make_unique<TaskView>(*m_store, m_fixture.account());
        m_view->resize(1000, 700);
        m_view->show();
        // A failed first load replaces the content with its own error line, while the general
        // error line stays hidden.
        QTRY_COMPARE(m_view->contentFace(), TaskView::ContentFace::firstLoadError);
        QVERIFY(m_view->firstLoadErrorLine()->messageLabel()->text().startsWith(u"Couldn't load your tasks"_s));
        QVERIFY(m_view->errorLine()->isHidden());
        // The next reply succeeds, so Retry on the first-load line brings up the list face.
        m_fixture.backend().on("GET", taskListPath, FakeBackend::Reply::json(200, taskListBody({task(u"a"_s)})));
        QTest::mouseClick(m_view->firstLoadErrorLine()->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(m_view->contentFace(), TaskView::ContentFace::list);
    }

    void reloadKeepsTheListInView()
    {
        showView();
        FakeBackend::Reply slow = FakeBackend::Reply::json(
            200, taskListBody({task(u"a"_s, u"not_started"_s, u"p1"_s, u"Write report"_s, u"2025-01-03T00:00:00Z"_s)}));
        // The 400 ms delay keeps the reload pending long enough to inspect the screen meanwhile.
        slow.delayMs = 400;
        m_fixture.backend().on("GET", taskListPath, slow);
        m_fixture.backend().clearRequests();

        m_view->loader().reload();
        // Waiting for the request at the backend makes sure the reload is really in flight before
        // the checks.
        QTRY_COMPARE(m_fixture.backend().requestsTo(taskListPath).size(), 1);
        // While the answer is out, the list stays as it was.
        QVERIFY(m_view->state().isLoading());
        QCOMPARE(m_view->contentFace(), TaskView::ContentFace::list);
        QCOMPARE(rowIds(), (QStringList{u"a"_s, u"b"_s}));
        QTRY_VERIFY(!m_view->state().isLoading());
        QCOMPARE(m_view->contentFace(), TaskView::ContentFace::list);
    }

    void aNewScreenListsTheLastLoadAtOnce()
    {
        showView();
        // The ids from the first screen are kept to compare with a new screen before its own load
        // returns.
        const QStringList listed = m_view->state().taskIds();
        m_view.reset();
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, taskListBody({}));
        slow.delayMs = 400;
        // This slow reply is empty, so any rows the new screen shows at once must come from the
        // earlier load held in the store.
        m_fixture.backend().on("GET", taskListPath, slow);

        // The user comes back to the tab: the shell makes the screen afresh.
        m_view = std::make_unique<TaskView>(*m_store, m_fixture.account());
        m_view->resize(1000, 700);
        m_view->show();
        // The new screen shows the store's last list straight away instead of the loading face.
        QCOMPARE(m_view->state().taskIds(), listed);
        QCOMPARE(m_view->contentFace(), TaskView::ContentFace::list);
        QCOMPARE(rowIds(), (QStringList{u"a"_s, u"b"_s}));
        // It loads behind the list all the same.
        QVERIFY(m_view->state().isLoading());
        QTRY_VERIFY(!m_view->state().isLoading());
    }

    void aFirstScreenShowsLoadingUntilTheListCame()
    {
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, taskListBody({task(u"a"_s)}));
        slow.delayMs = 300;
        // The store is new and nothing has loaded, so the screen has nothing to list. It shows the
        // loading face until the delayed reply arrives.
        m_fixture.backend().on("GET", taskListPath, slow);
        m_view = std::make_unique<TaskView>(*m_store, m_fixture.account());
        m_view->resize(1000, 700);
        m_view->show();
        QCOMPARE(m_view->contentFace(), TaskView::ContentFace::loading);
        QTRY_COMPARE(m_view->contentFace(), TaskView::ContentFace::list);
    }

    void createThenCompleteOverTheStreamThenBulkDelete()
    {
        showView();
        FakeBackend::Reply created = FakeBackend::Reply::json(200, R"({"task_id":"real-1","chat_id":"4"})");
        // The create reply is delayed by 300 ms so the temporary row can be seen before the real
        // id replaces it.
        created.delayMs = 300;
        m_fixture.backend().on("POST", u"/create_task"_s, created);

        // Typed into the bar: a temporary row at once, then the real task in the panel.
        QLineEdit *field = m_view->creationBar()->field();
        QTest::keyClicks(field, u"Ship it"_s);
        QTest::keyClick(field, Qt::Key_Return);
        // Return sends the title and empties the field at once, and the new task is listed first
        // straight away.
        QVERIFY(field->text().isEmpty());
        QCOMPARE(m_view->state().tasks().first().title(), std::optional<QString>(u"Ship it"_s));
        QTRY_COMPARE(rowIds().value(0).size(), 36); // the temporary UUID
        QTRY_COMPARE(m_fixture.backend().requestsTo(u"/create_task"_s).size(), 1);
        // Once the reply arrives, the detail panel opens on the id the backend gave. The row's
        // temporary id is swapped for that id.
        QTRY_VERIFY(m_view->detailView());
        QCOMPARE(m_view->detailView()->taskId(), u"real-1"_s);
        QTRY_COMPARE(rowIds().value(0), u"real-1"_s);

        // Completed elsewhere: the event stream moves it to the done filter.
        m_fixture.backend().pushChunk(frame({{u"topic"_s, u"user"_s},
                                             {u"event_type"_s, u"task_update"_s},
                                             {u"task_id"_s, u"real-1"_s},
                                             {u"status"_s, u"completed"_s}}));
        // The frame gives only the task id and its new status. Once the store applies it, the open
        // filter drops the row.
        QTRY_VERIFY(!rowIds().contains(u"real-1"_s));
        m_view->navigation().closeDetailPanel();
        // The header buttons are waited for after the detail panel closes, because the done toggle
        // among them is clicked next.
        QTRY_VERIFY(m_view->headerButtons()->isVisible());
        QTest::mouseClick(m_view->headerButtons()->doneToggle(), Qt::LeftButton);
        // The done filter lists the streamed task together with c. The status update kept the
        // project the task was created in.
        QTRY_COMPARE(rowIds(), (QStringList{u"real-1"_s, u"c"_s}));
        QCOMPARE(m_view->state().tasks().first().projectId(), std::optional<QString>(u"p1"_s));
        // Toggling again brings back the open list.
        QTest::mouseClick(m_view->headerButtons()->doneToggle(), Qt::LeftButton);
        QTRY_COMPARE(rowIds(), (QStringList{u"a"_s, u"b"_s}));

        // Two tasks picked in multi-select and deleted through the confirmation.
        m_fixture.backend().on("POST", u"/tasks/bulk-delete"_s,
                               FakeBackend::Reply::json(200, R"({"success":true,"deleted_count":2,)"
                                                             R"("deleted_tasks":["a","b"],"failed_tasks":[],)"
                                                             R"("message":"Deleted"})"));
        // The select button turns on selection mode. Each row then shows its selection form, and a
        // click on its card picks it.
        QTest::mouseClick(m_view->headerButtons()->selectButton(), Qt::LeftButton);
        QTRY_VERIFY(m_view->state().isSelecting());
        for (const QString &id : {u"a"_s, u"b"_s}) {
            QTRY_VERIFY(row(id));
            auto *shown = static_cast<ModernTaskRow *>(row(id));
            QVERIFY(shown->options().isSelectionMode);
            QTest::mouseClick(shown->card(), Qt::LeftButton, {}, shown->card()->rect().center());
        }
        QTRY_COMPARE(m_view->state().selectedTasks().size(), 2);
        // Delete asks first: the alert names the count, and the request goes out only after
        // Confirm.
        QTest::mouseClick(m_view->headerButtons()->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(m_view->alertOverlay());
        auto *alert = static_cast<TaskAlertPopup *>(m_view->alertOverlay()->content());
        QCOMPARE(alert->titleLabel()->text(), u"Delete Tasks"_s);
        QCOMPARE(alert->messageLabel()->text(), u"Are you sure you want to delete 2 tasks?"_s);
        QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(m_fixture.backend().requestsTo(u"/tasks/bulk-delete"_s).size(), 1);
        // The reply lists both ids as deleted, so both rows go, selection mode ends and the store
        // drops the tasks.
        QTRY_VERIFY(rowIds().isEmpty());
        QVERIFY(!m_view->state().isSelecting());
        QVERIFY(!m_store->tasks().contains(u"a"_s));
    }

    // Searching shows only the projects with matches, and a search that
    // finds nothing says so rather than offering to create a task.
    void searchShowsOnlyMatches()
    {
        showView();
        auto headers = [this] {
            QStringList names;
            for (QWidget *header : m_view->listCanvas()->builtHeaders())
                names.append(static_cast<ProjectHeaderView *>(header)->project().name());
            return names;
        };
        // The search button turns searching on, and the text is then set on the state directly.
        QTest::mouseClick(m_view->headerButtons()->searchButton(), Qt::LeftButton);
        QTRY_VERIFY(m_view->state().isSearching());
        m_view->state().setSearchText(u"Anna"_s);
        QTRY_COMPARE(rowIds(), QStringList{u"b"_s});
        QCOMPARE(headers(), QStringList{u"Work"_s});

        m_view->state().setSearchText(u"nothing like this"_s);
        // A search with no match shows the empty face with its no-match text.
        QTRY_COMPARE(m_view->contentFace(), TaskView::ContentFace::empty);
        QCOMPARE(m_view->findChild<QLabel *>(u"emptyText"_s)->text(), TaskView::noSearchMatchesText);

        // Clicking search again turns searching off, and both project groups come back.
        QTest::mouseClick(m_view->headerButtons()->searchButton(), Qt::LeftButton);
        QTRY_COMPARE(m_view->contentFace(), TaskView::ContentFace::list);
        QTRY_COMPARE(headers(), (QStringList{u"Inbox"_s, u"Work"_s}));
    }

    // A task that was not created: its own line under the bar, the title
    // back in the bar, and Retry sends it again instead of reloading.
    void failedCreationRetriesTheTask()
    {
        showView();
        // List loads are counted first, to show at the end that Retry did not reload.
        const int loadsBefore = m_fixture.backend().requestsTo(taskListPath).size();
        m_fixture.backend().on("POST", u"/create_task"_s, FakeBackend::Reply::json(500, R"({"detail":"busy"})"));
        QLineEdit *field = m_view->creationBar()->field();
        QTest::keyClicks(field, u"Ship it"_s);
        QTest::keyClick(field, Qt::Key_Return);
        // Only the creation error line appears; the general and first-load lines stay out of it.
        QTRY_VERIFY(m_view->creationErrorLine()->isVisible());
        QVERIFY(m_view->creationErrorLine()->messageLabel()->text().startsWith(u"Couldn't create the task"_s));
        QCOMPARE(field->text(), u"Ship it"_s);
        QVERIFY(m_view->errorLine()->isHidden());
        QVERIFY(!m_view->firstLoadErrorLine()->isVisible());

        m_fixture.backend().on("POST", u"/create_task"_s, FakeBackend::Reply::json(200, R"({"task_id":"real-9"})"));
        // Retry sends a second create request carrying the same title in its "task" field. The new
        // id reaches the first row without another list load.
        QTest::mouseClick(m_view->creationErrorLine()->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(m_fixture.backend().requestsTo(u"/create_task"_s).size(), 2);
        QCOMPARE(m_fixture.backend().requestsTo(u"/create_task"_s).last().jsonBody().value(u"task"_s).toString(),
                 u"Ship it"_s);
        QTRY_COMPARE(rowIds().value(0), u"real-9"_s);
        QVERIFY(m_view->creationErrorLine()->isHidden());
        QCOMPARE(m_fixture.backend().requestsTo(taskListPath).size(), loadsBefore);
    }

    // The reload after a failed bulk delete leaves its error in view.
    void failedBulkDeleteStaysInView()
    {
        showView();
        m_fixture.backend().on("POST", u"/tasks/bulk-delete"_s, FakeBackend::Reply::json(500, "{}"));
        // Loads are counted because the failed bulk delete is expected to reload the list once.
        const int loadsBefore = m_fixture.backend().requestsTo(taskListPath).size();
        // Selection is set on the state directly instead of by clicking rows.
        m_view->state().setIsSelecting(true);
        m_view->state().setSelectedTasks({u"a"_s});
        QTest::mouseClick(m_view->headerButtons()->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(m_view->alertOverlay());
        QTest::mouseClick(static_cast<TaskAlertPopup *>(m_view->alertOverlay()->content())->confirmButton(),
                          Qt::LeftButton);
        QTRY_COMPARE(m_fixture.backend().requestsTo(taskListPath).size(), loadsBefore + 1);
        QTRY_VERIFY(!m_view->state().isLoading());
        // The short wait lets pending events run after loading ends, so the checks see the error
        // line as the reload left it.
        QTest::qWait(50);
        QVERIFY(m_view->errorLine()->isVisible());
        QVERIFY(!m_view->state().errorMessage().isEmpty());
        // Dismissing hides the line.
        QTest::mouseClick(m_view->errorLine()->dismissButton(), Qt::LeftButton);
        QVERIFY(m_view->errorLine()->isHidden());
    }

    // Retry on a failed deletion's line deletes again what failed, the same
    // way, rather than reloading the list under the error.
    void retryDeletesAgainWhatFailed_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<QByteArray>("failReply");
        QTest::addColumn<QStringList>("retried");
        // retried is the sorted list of ids that Retry should send. When the whole bulk request
        // fails it holds every selected id. On a partial failure it holds only the ids in
        // failed_tasks, here b. For a single-row delete it holds that one id.
        QTest::newRow("bulk request failed") << true << 500 << QByteArray("{}") << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("bulk partly failed")
            << true << 200
            << QByteArray(R"({"success":false,"deleted_count":1,"deleted_tasks":["a"],)"
                          R"("failed_tasks":[{"task_id":"b","error":"locked"}],"message":"partial"})")
            << QStringList{u"b"_s};
        QTest::newRow("one row") << false << 500 << QByteArray("{}") << QStringList{u"a"_s};
    }
    void retryDeletesAgainWhatFailed()
    {
        QFETCH(bool, bulk);
        QFETCH(int, failStatus);
        QFETCH(QByteArray, failReply);
        QFETCH(QStringList, retried);
        showView();
        FakeBackend &backend = m_fixture.backend();
        // A single delete sends DELETE to the task's own path, while a bulk delete POSTs to the
        // bulk-delete path.
        const QString path = bulk ? u"/tasks/bulk-delete"_s : u"/api/tasks/a"_s;
        const QByteArray method = bulk ? "POST" : "DELETE";
        backend.on(method, path, FakeBackend::Reply::json(failStatus, failReply));
        if (bulk) {
            m_view->state().setIsSelecting(true);
            m_view->state().setSelectedTasks({u"a"_s, u"b"_s});
            // confirmBulkDelete is called directly, bypassing the alert.
            m_view->confirmBulkDelete();
        } else {
            m_view->deleter().deleteTask(u"a"_s);
        }
        QTRY_VERIFY(m_view->errorLine()->isVisible());
        QTRY_VERIFY(!m_view->state().isLoading());
        // Loads are counted only after the failure's own reload has finished, so the last check
        // sees only what Retry causes.
        const int loadsBefore = backend.requestsTo(taskListPath).size();

        // Builds the JSON array of retried ids, so a and b give ["a","b"].
        const QByteArray deleted = u"[\"%1\"]"_s.arg(retried.join(u"\",\""_s)).toUtf8();
        // The success reply lists exactly the retried ids as deleted, and a single delete succeeds
        // with an empty 204.
        backend.on(method, path,
                   bulk ? FakeBackend::Reply::json(200, R"({"success":true,"deleted_count":)"
                                                            + QByteArray::number(retried.size())
                                                            + R"(,"deleted_tasks":)" + deleted
                                                            + R"(,"failed_tasks":[],"message":"ok"})")
                        : FakeBackend::Reply::text(204, ""));
        QTest::mouseClick(m_view->errorLine()->retryButton(), Qt::LeftButton);
        // Two requests in all reach the same path: the failed one and the retry.
        QTRY_COMPARE(backend.requestsTo(path).size(), 2);
        if (bulk) {
            QStringList sent;
            for (const QJsonValue &id : backend.requestsTo(path).last().jsonBody().value(u"task_ids"_s).toArray())
                sent.append(id.toString());
            // The ids are sorted before comparing, so their order in the body does not matter.
            sent.sort();
            QCOMPARE(sent, retried);
        }
        // Each retried id leaves the store, the error clears and no further list load is made.
        for (const QString &taskId : retried)
            QTRY_VERIFY(!m_store->tasks().contains(taskId));
        QVERIFY(m_view->errorLine()->isHidden());
        QVERIFY(m_view->state().errorMessage().isEmpty());
        QCOMPARE(backend.requestsTo(taskListPath).size(), loadsBefore);
    }

    // The store's own writes reach the rows: with the screen's notification
    // observers detached, a stream event still shows in its one row.
    void streamEventsShowWithoutTheNotifications()
    {
        showView();
        m_view->liveUpdates().detach();
        // Row a's widget is kept to show later that an event for b leaves a's row in place.
        QWidget *rowA = row(u"a"_s);
        m_fixture.backend().pushChunk(frame({{u"topic"_s, u"user"_s},
                                             {u"event_type"_s, u"task_update"_s},
                                             {u"task_id"_s, u"b"_s},
                                             {u"status"_s, u"not_started"_s}}));
        // The store records b's streamed status, and row b shows not started although the load
        // said in progress.
        QTRY_VERIFY(m_store->taskStatusUpdates().contains(u"b"_s));
        auto *rowB = static_cast<ModernTaskRow *>(m_view->listCanvas()->rowWidget(u"b"_s));
        QVERIFY(rowB);
        QCOMPARE(rowB->currentStatus(), TaskItem::TaskStatus::notStarted);
        QCOMPARE(m_view->listCanvas()->rowWidget(u"a"_s), rowA);

        // A task_created frame carries the whole task as JSON. Its later creation time puts it
        // first.
        const TaskItem created = task(u"n"_s, u"not_started"_s, u"p1"_s, u"From the agent"_s, u"2025-01-04T00:00:00Z"_s);
        m_fixture.backend().pushChunk(frame({{u"topic"_s, u"user"_s},
                                             {u"event_type"_s, u"task_created"_s},
                                             {u"task_id"_s, u"n"_s},
                                             {u"title"_s, u"From the agent"_s},
                                             {u"task"_s, created.toJson()}}));
        QTRY_COMPARE(rowIds(), (QStringList{u"n"_s, u"a"_s, u"b"_s}));
        QCOMPARE(static_cast<ModernTaskRow *>(row(u"n"_s))->task().title(), std::optional<QString>(u"From the agent"_s));
    }

    void modesOfferTheirOwnControls_data()
    {
        QTest::addColumn<QByteArray>("floating");
        QTest::newRow("creation bar") << QByteArray("false");
        QTest::newRow("floating button") << QByteArray("true");
    }
    void modesOfferTheirOwnControls()
    {
        QFETCH(QByteArray, floating);
        // The variable is set before showView, so the view is built in that mode.
        ScopedEnv env("USE_FLOATING_BUTTON", floating);
        showView();
        const bool floatingMode = floating == "true";
        // Floating mode has the floating button but no creation bar and no header search button;
        // bar mode is the reverse.
        QCOMPARE(m_view->floatingButton() != nullptr, floatingMode);
        QCOMPARE(m_view->creationBar() != nullptr, !floatingMode);
        QCOMPARE(m_view->headerButtons()->searchButton() != nullptr, !floatingMode);
        // The plus of the bar, or "New Task" of the floating button, opens the modal.
        if (floatingMode) {
            QTest::mouseClick(m_view->floatingButton()->mainButton(), Qt::LeftButton);
            // The main button opens the sub buttons, and the third of them is pressed.
            QTest::mouseClick(m_view->floatingButton()->subButtons().at(2), Qt::LeftButton);
        } else {
            QTest::mouseClick(m_view->creationBar()->plusButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(m_view->createModal());
    }

private:
    void showView()
    {
        m_view = std::make_unique<TaskView>(*m_store, m_fixture.account());
        m_view->resize(1000, 700);
        m_view->show();
        QTRY_VERIFY(!m_view->state().isLoading());
        QTRY_COMPARE(m_store->projects().size(), 2);
        QTRY_COMPARE(rowIds().size(), 2);
    }

    QStringList rowIds() const
    {
        // The canvas is rebuilt now, so the rows read reflect the latest state rather than a
        // rebuild still pending. They are read in display order.
        m_view->listCanvas()->rebuildNow();
        QStringList shown;
        for (QWidget *widget : m_view->listCanvas()->builtRows())
            shown.append(static_cast<ModernTaskRow *>(widget)->task().taskId());
        return shown;
    }

    QWidget *row(const QString &taskId) const
    {
        // A null result, as the tests wait out with QTRY_VERIFY, means no row is built for that
        // id.
        m_view->listCanvas()->rebuildNow();
        return m_view->listCanvas()->rowWidget(taskId);
    }

    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskView> m_view;
};

QTEST_MAIN(TaskViewEndToEndTests)
#include "TaskViewEndToEndTests.moc"
