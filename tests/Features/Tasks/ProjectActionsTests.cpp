/*
 * Drives ProjectActions against a fake backend and checks what each project action leaves in the
 * store (AppState) and in TaskScreenState. The fixture and its backend start once for the whole
 * case, while init rebuilds the store, state and actions for every test on two projects, p1
 * "Inbox" and p2 "Work" (p2 made with a third argument true). Renaming goes renameProject, then
 * setNewProjectName, then confirmRename or cancelRename. Delete and refresh return tasks that the
 * tests wait on. The last test builds a ProjectHeaderView directly to check its menu and its
 * members button.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/ProjectActions.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/ProjectHeaderView.h"
#include "UI/DesignSystem/ElidingLabel.h"
#include "WaitForTask.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// A project header's rename, delete and members button, and the refresh of
// the project list.
class ProjectActionsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        // Requests recorded by earlier tests are dropped, so requestsTo counts only this test's
        // calls.
        m_fixture.backend().clearRequests();
        m_store = m_fixture.makeStore();
        m_store->setProjects({project(u"p1"_s, u"Inbox"_s), project(u"p2"_s, u"Work"_s, true)});
        m_state = std::make_unique<TaskScreenState>(*m_store, false);
        m_reloads = 0;
        // The reload callback only increments m_reloads, so tests can count how often an action
        // asks for a reload: once after a successful delete, never after a failed one.
        m_actions = std::make_unique<ProjectActions>(*m_state, [this] { ++m_reloads; });
    }

    // Teardown runs in reverse order of creation: the actions were built from the state and the
    // state from the store, so each goes before what it was given.
    void cleanup()
    {
        m_actions.reset();
        m_state.reset();
        m_store.reset();
    }

    void renameSendsOnlyTheName()
    {
        // The PATCH reply is one project object: the list body for a single project with its first
        // and last character removed, which drops the enclosing brackets.
        m_fixture.backend().on("PATCH", u"/projects/p2"_s,
                               FakeBackend::Reply::json(200, projectListBody({project(u"p2"_s, u"Jobs"_s)})
                                                                 .mid(1)
                                                                 .chopped(1)));
        m_actions->renameProject(m_store->projects().at(1));
        // Opening a rename shows the alert, prefilled with the project's current name.
        QVERIFY(m_state->showRenameAlert());
        QCOMPARE(m_state->newProjectName(), u"Work"_s);
        // The leading blank checks that the name is sent without trimming.
        m_state->setNewProjectName(u" Jobs"_s);
        m_actions->confirmRename();
        QVERIFY(!m_state->showRenameAlert());
        // The reply arrives asynchronously, so the store's copy is polled until it carries the new
        // name.
        QTRY_COMPARE(m_store->projects().at(1).name(), u"Jobs"_s);
        const auto requests = m_fixture.backend().requestsTo(u"/projects/p2"_s);
        QCOMPARE(requests.size(), 1);
        // Sent as typed, and nothing but the name.
        QCOMPARE(requests.first().jsonBody(), (QJsonObject{{u"name"_s, u" Jobs"_s}}));
        // A finished rename clears both the project being renamed and the typed name.
        QVERIFY(!m_state->projectToRename());
        QVERIFY(m_state->newProjectName().isEmpty());
    }

    // A renamed project is renamed wherever it is named: the sidebar's
    // selection (the list's header) and the creation bar's chip; a rename of
    // another project leaves them be.
    void renameReachesWhatNamesTheProject_data()
    {
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<QString>("selectedName");
        QTest::addColumn<QString>("chipName");
        QTest::newRow("the selected one") << u"p2"_s << u"Jobs"_s << u"Jobs"_s;
        QTest::newRow("another one") << u"p1"_s << u"Work"_s << u"Work"_s;
    }
    void renameReachesWhatNamesTheProject()
    {
        QFETCH(QString, renamed);
        QFETCH(QString, selectedName);
        QFETCH(QString, chipName);
        m_fixture.backend().on("PATCH", u"/projects/"_s + renamed,
                               FakeBackend::Reply::json(
                                   200, projectListBody({project(renamed, u"Jobs"_s)}).mid(1).chopped(1)));
        // Before the rename, both the sidebar selection and the creation bar's chip point at p2.
        // The "another one" row then proves that renaming p1 leaves both at "Work".
        m_store->setSelectedProject(m_store->projects().at(1));
        m_state->setNewTaskProject(m_store->projects().at(1));
        QSignalSpy finished(m_actions.get(), &ProjectActions::renameFinished);
        // The row's id picks which project is renamed: p1 at index 0, otherwise p2 at index 1.
        m_actions->renameProject(renamed == u"p1"_s ? m_store->projects().at(0) : m_store->projects().at(1));
        m_state->setNewProjectName(u"Jobs"_s);
        m_actions->confirmRename();
        // renameFinished is awaited, up to ten seconds, instead of polling, since the unchanged
        // values in the "another one" row give nothing to poll for.
        QVERIFY(finished.wait(10'000));
        // The selection keeps id p2 in both rows; only its name follows a rename of p2.
        QCOMPARE(m_store->selectedProject()->id(), u"p2"_s);
        QCOMPARE(m_store->selectedProject()->name(), selectedName);
        QCOMPARE(m_state->newTaskProject()->name(), chipName);
    }

    void failedRenameShowsTheErrorLine()
    {
        // With no new name typed, confirmRename sends the prefilled "Work". The 500 reply must set
        // the error line and leave the stored name as it was.
        m_fixture.backend().on("PATCH", u"/projects/p2"_s, FakeBackend::Reply::json(500, "{}"));
        m_actions->renameProject(m_store->projects().at(1));
        m_actions->confirmRename();
        QTRY_VERIFY(!m_state->errorMessage().isEmpty());
        QCOMPARE(m_store->projects().at(1).name(), u"Work"_s);
    }

    void cancelClearsTheRename()
    {
        m_actions->renameProject(m_store->projects().at(1));
        m_actions->cancelRename();
        QVERIFY(!m_state->showRenameAlert());
        QVERIFY(!m_state->projectToRename());
        QVERIFY(m_state->newProjectName().isEmpty());
    }

    void deletingTheSelectedProjectClearsWhatNamesIt()
    {
        // A 204 with an empty body is the success reply for a delete.
        m_fixture.backend().on("DELETE", u"/projects/p2"_s, FakeBackend::Reply::text(204, ""));
        m_store->setSelectedProject(m_store->projects().at(1));
        m_state->setNewTaskProject(m_store->projects().at(1));
        // waitForTask blocks until the task returned by deleteProject has finished, so the checks
        // below see its end state.
        waitForTask(m_actions->deleteProject(m_store->projects().at(1)));
        // Only p1 remains, and the selection and chip that pointed at p2 are both cleared.
        QCOMPARE(m_store->projects().size(), 1);
        QVERIFY(!m_store->selectedProject());
        QVERIFY(!m_state->newTaskProject());
        QCOMPARE(m_reloads, 1);
    }

    void failedDeleteKeepsTheProject()
    {
        m_fixture.backend().on("DELETE", u"/projects/p2"_s, FakeBackend::Reply::json(403, "{}"));
        // A 403 keeps both projects, sets the error line and asks for no reload.
        waitForTask(m_actions->deleteProject(m_store->projects().at(1)));
        QCOMPARE(m_store->projects().size(), 2);
        QVERIFY(!m_state->errorMessage().isEmpty());
        QCOMPARE(m_reloads, 0);
    }

    void refreshDropsAChosenProjectThatIsGone()
    {
        // The refreshed list holds only p1, under a new name, so p2 is absent from it.
        m_fixture.backend().on("GET", u"/projects"_s,
                               FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Renamed"_s)})));
        // The chip holds a p2 built here rather than the store's copy; the refresh drops it
        // because p2 is missing from the new list.
        m_state->setNewTaskProject(project(u"p2"_s));
        waitForTask(m_actions->refreshProjects());
        QCOMPARE(m_store->projects().size(), 1);
        QVERIFY(!m_state->newTaskProject());

        m_state->setNewTaskProject(project(u"p1"_s, u"Old name"_s));
        waitForTask(m_actions->refreshProjects());
        QVERIFY(m_state->newTaskProject()); // compared by id only
        // The fixture and its backend live for the whole test case, and init clears only the
        // recorded requests, so the GET route is set back to an empty list before the test ends.
        m_fixture.backend().on("GET", u"/projects"_s, FakeBackend::Reply::json(200, "[]"));
    }

    void headerOffers_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<bool>("membersButton");
        // A separator appears as an empty string. The shareable project offers Rename, a separator
        // and Delete, plus a members button; the default project offers Rename alone.
        QTest::newRow("default project") << 0 << QStringList{u"Rename"_s} << false;
        QTest::newRow("shareable project") << 1 << QStringList{u"Rename"_s, QString(), u"Delete"_s} << true;
    }
    void headerOffers()
    {
        QFETCH(int, index);
        QFETCH(QStringList, menu);
        QFETCH(bool, membersButton);
        const Project shown = m_store->projects().at(index);
        ProjectHeaderView::Actions actions;
        QWidget *anchor = nullptr;
        actions.onMembers = [&anchor](QWidget *button) { anchor = button; };
        actions.onRename = [] {};
        // onDelete is set only when ProjectActions allows deleting this project, so the header's
        // Delete entry depends on canDelete.
        if (m_actions->canDelete(shown))
            actions.onDelete = [] {};
        ProjectHeaderView header(shown, actions);
        QCOMPARE(header.nameLabel()->text(), shown.name());
        QStringList texts;
        for (QAction *action : header.menu()->actions())
            texts.append(action->isSeparator() ? QString() : action->text());
        QCOMPARE(texts, menu);
        QCOMPARE(header.membersButton() != nullptr, membersButton);
        if (membersButton) {
            // A click on the members button passes that button itself to onMembers.
            QTest::mouseClick(header.membersButton(), Qt::LeftButton);
            QCOMPARE(anchor, header.membersButton());
        }
    }

private:
    // Started once in initTestCase; the store, state and actions below are rebuilt for each test
    // in init.
    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskScreenState> m_state;
    std::unique_ptr<ProjectActions> m_actions;
    int m_reloads = 0;
};

QTEST_MAIN(ProjectActionsTests)
#include "ProjectActionsTests.moc"
