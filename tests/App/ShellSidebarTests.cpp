/*
 * Tests the projects sidebar on its own against the shell fixture. It covers creating a project
 * from a typed name with a POST to /projects, the guards around that request, and how entries show
 * selection and task counts from the app state. Each test gets a fresh fixture and sidebar from
 * init, and cleanup drops the sidebar before stopping the fixture. Most creation tests go through
 * submit, which opens the name field, fills it and presses Return. The count test also drives a
 * TaskListLoader over a TaskScreenState, checking that counts follow only lists that loaded.
 */
#include "ShellScreensFixture.h"

#include "App/ProjectsSidebar.h"
#include "App/SidebarEntryButton.h"
#include "Features/Tasks/TaskListLoader.h"
#include "Features/Tasks/TaskScreenState.h"
#include "KestrinShared/Models/Project.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

// Lets FakeBackend::Reply serve as a column type in the data-driven creation test.
Q_DECLARE_METATYPE(FakeBackend::Reply)

class ShellSidebarTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void creationOutcome_data();
    void creationOutcome();
    void onlyOneCreationInFlight();
    void blankNameClosesWithoutRequest();
    void escapeClosesAndEmpties();
    void selectionAndCounts();
    void countsWaitForALoadedList();

private:
    // Opens the new-project field, sets its text and presses Return in it, the path a user takes.
    void submit(const QString &name);

    std::unique_ptr<ShellFixture> m_fixture;
    // Built on the fixture's app state and account, so it is reset before the fixture stops.
    std::unique_ptr<ProjectsSidebar> m_sidebar;
};

void ShellSidebarTests::init()
{
    m_fixture = std::make_unique<ShellFixture>();
    QVERIFY(m_fixture->start());
    m_sidebar = std::make_unique<ProjectsSidebar>(m_fixture->appState(), m_fixture->account());
    m_sidebar->show();
}

void ShellSidebarTests::cleanup()
{
    m_sidebar.reset();
    m_fixture->stop();
    m_fixture.reset();
}

void ShellSidebarTests::submit(const QString &name)
{
    m_sidebar->openNewProjectField();
    m_sidebar->nameField()->setText(name);
    QTest::keyClick(m_sidebar->nameField(), Qt::Key_Return);
}

void ShellSidebarTests::creationOutcome_data()
{
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<bool>("created");

    // The same project body goes out with several statuses: only 200 and 201 with a project count
    // as created, and 202 with that very body does not.
    const QByteArray project = ShellFixture::projectJson(QStringLiteral("p-new"), QStringLiteral("Garden plans"));
    QTest::newRow("201") << FakeBackend::Reply::json(201, project) << true;
    QTest::newRow("200") << FakeBackend::Reply::json(200, project) << true;
    QTest::newRow("202 is no success") << FakeBackend::Reply::json(202, project) << false;
    QTest::newRow("500") << FakeBackend::Reply::json(500, R"({"detail":"down"})") << false;
    QTest::newRow("201 without a project") << FakeBackend::Reply::json(201, R"({"ok":true})") << false;
}

void ShellSidebarTests::creationOutcome()
{
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(bool, created);

    // One project already exists, so a success must append rather than replace: two entries, with
    // the new one last.
    const Project existing = Project::fromJson(
        QJsonDocument::fromJson(ShellFixture::projectJson(QStringLiteral("p1"), QStringLiteral("Home"))).object());
    m_fixture->appState().setProjects({existing});
    // The route is set per row; the spy records the bool the sidebar signals when the request
    // ends.
    m_fixture->backend().on("POST", QStringLiteral("/projects"), reply);
    QSignalSpy finished(m_sidebar.get(), &ProjectsSidebar::creationFinished);

    // The spaces around the name check trimming: the request carries Garden plans, while the field
    // keeps what was typed.
    submit(QStringLiteral("  Garden plans  "));
    QVERIFY(finished.wait(10'000));
    QCOMPARE(finished.first().first().toBool(), created);

    // Exactly one request, with the trimmed name, is_shareable true, a bearer token and a JSON
    // content type.
    const QList<FakeBackend::Request> sent = m_fixture->backend().requestsTo(QStringLiteral("/projects"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].jsonBody().value(QStringLiteral("name")).toString(), QStringLiteral("Garden plans"));
    QCOMPARE(sent[0].jsonBody().value(QStringLiteral("is_shareable")), QJsonValue(true));
    QVERIFY(sent[0].header("authorization").startsWith("Bearer "));
    QCOMPARE(sent[0].header("content-type"), QByteArray("application/json"));

    const QList<Project> &projects = m_fixture->appState().projects();
    // On success the new project is selected, the tab moves to projects, the field closes, and the
    // new entry is highlighted in place of All.
    if (created) {
        QCOMPARE(projects.size(), 2);
        QCOMPARE(projects.last().id(), QStringLiteral("p-new"));
        QCOMPARE(m_fixture->appState().selectedProject()->id(), QStringLiteral("p-new"));
        QCOMPARE(m_fixture->appState().selectedTab(), ContentViewTab::projects);
        QVERIFY(!m_sidebar->isCreatingProject());
        QVERIFY(m_sidebar->projectEntries().last()->isHighlighted());
        QVERIFY(!m_sidebar->allEntry()->isHighlighted());
    } else {
        // On failure nothing is added or selected, and the field stays open with its untrimmed
        // text and an error.
        QCOMPARE(projects.size(), 1);
        QVERIFY(!m_fixture->appState().selectedProject());
        // The typed name stays, and the user learns why nothing was created.
        QVERIFY(m_sidebar->isCreatingProject());
        QCOMPARE(m_sidebar->newProjectName(), QStringLiteral("  Garden plans  "));
        QVERIFY(!m_sidebar->creationError().isEmpty());
    }
}

void ShellSidebarTests::onlyOneCreationInFlight()
{
    // An answer delayed by 400 ms keeps the first request in flight while Return is pressed twice
    // more.
    FakeBackend::Reply slow = FakeBackend::Reply::json(
        201, ShellFixture::projectJson(QStringLiteral("p-new"), QStringLiteral("Garden plans")));
    slow.delayMs = 400;
    m_fixture->backend().on("POST", QStringLiteral("/projects"), slow);
    QSignalSpy finished(m_sidebar.get(), &ProjectsSidebar::creationFinished);

    submit(QStringLiteral("Garden plans"));
    QTRY_VERIFY(m_sidebar->isCreationInFlight());
    QTest::keyClick(m_sidebar->nameField(), Qt::Key_Return);
    QTest::keyClick(m_sidebar->nameField(), Qt::Key_Return);
    // After the one answer, a 100 ms wait lets any extra request arrive. One request and one
    // project mean the creation ran and was applied once.
    QVERIFY(finished.wait(10'000));
    QTest::qWait(100);

    QCOMPARE(m_fixture->backend().requestsTo(QStringLiteral("/projects")).size(), 1);
    QCOMPARE(m_fixture->appState().projects().size(), 1);
}

void ShellSidebarTests::blankNameClosesWithoutRequest()
{
    // Spaces and a line break only: the field closes, and after a 100 ms wait for stray traffic no
    // POST has been sent.
    submit(QStringLiteral(" \n  "));
    QVERIFY(!m_sidebar->isCreatingProject());
    QTest::qWait(100);
    QVERIFY(m_fixture->backend().requestsTo(QStringLiteral("/projects")).isEmpty());
}

void ShellSidebarTests::escapeClosesAndEmpties()
{
    m_sidebar->openNewProjectField();
    m_sidebar->nameField()->setText(QStringLiteral("draft"));
    // Escape closes the field and throws its text away.
    QTest::keyClick(m_sidebar->nameField(), Qt::Key_Escape);
    QVERIFY(!m_sidebar->isCreatingProject());
    QVERIFY(m_sidebar->newProjectName().isEmpty());

    // "plus" on an open field empties it and keeps it open.
    m_sidebar->openNewProjectField();
    m_sidebar->nameField()->setText(QStringLiteral("draft"));
    m_sidebar->newProjectButton()->click();
    QVERIFY(m_sidebar->isCreatingProject());
    QVERIFY(m_sidebar->newProjectName().isEmpty());
}

void ShellSidebarTests::selectionAndCounts()
{
    AppState &state = m_fixture->appState();
    // Build a project or a task from JSON; a task built without projectId belongs to no project.
    const auto project = [](const char *id) {
        return Project::fromJson(
            QJsonDocument::fromJson(ShellFixture::projectJson(QString::fromLatin1(id), QStringLiteral("P"))).object());
    };
    const auto task = [](const char *id, std::optional<QString> projectId) {
        QJsonObject json{{QStringLiteral("task_id"), QString::fromLatin1(id)}};
        if (projectId)
            json.insert(QStringLiteral("project_id"), *projectId);
        return TaskItem::fromJson(json);
    };
    state.setProjects({project("p1"), project("p2")});
    // Marks a task list for the user as listed, with no ids; with it set, the counts below are
    // numbers rather than empty.
    state.setListedTaskIds(ShellFixture::userId, {});
    state.setTasks({{QStringLiteral("t1"), task("t1", QStringLiteral("p1"))},
                    {QStringLiteral("t2"), task("t2", std::nullopt)},
                    {QStringLiteral("t3"), task("t3", QStringLiteral("p1"))}});

    // All counts every task, 3; p1 counts t1 and t3, 2; p2 has none and shows 0, not empty.
    QCOMPARE(m_sidebar->allEntry()->count(), std::optional<int>(3));
    QCOMPARE(m_sidebar->projectEntries().at(0)->count(), std::optional<int>(2));
    QCOMPARE(m_sidebar->projectEntries().at(1)->count(), std::optional<int>(0));
    // With no project selected, All starts highlighted.
    QVERIFY(m_sidebar->allEntry()->isHighlighted());

    m_sidebar->projectEntries().at(1)->click();
    QCOMPARE(state.selectedProject()->id(), QStringLiteral("p2"));
    QVERIFY(m_sidebar->projectEntries().at(1)->isHighlighted());
    QVERIFY(!m_sidebar->allEntry()->isHighlighted());

    // The store entry switches to the apps tab and clears the project selection.
    m_sidebar->storeEntry()->click();
    QCOMPARE(state.selectedTab(), ContentViewTab::apps);
    QVERIFY(!state.selectedProject());
    QVERIFY(m_sidebar->storeEntry()->isHighlighted());

    m_sidebar->allEntry()->click();
    QCOMPARE(state.selectedTab(), ContentViewTab::projects);
    QVERIFY(m_sidebar->allEntry()->isHighlighted());
    QVERIFY(!m_sidebar->storeEntry()->isHighlighted());
}

// Counts stand for the loaded list: none before it has loaded (a failed
// load included), and the last known ones while a later load fails.
void ShellSidebarTests::countsWaitForALoadedList()
{
    AppState &state = m_fixture->appState();
    FakeBackend &backend = m_fixture->backend();
    state.setProjects({Project::fromJson(
        QJsonDocument::fromJson(ShellFixture::projectJson(QStringLiteral("p1"), QStringLiteral("Home"))).object())});
    // A task the stream brought before any list did.
    state.upsertTask(TaskItem::fromJson(QJsonObject{{QStringLiteral("task_id"), QStringLiteral("s1")},
                                                    {QStringLiteral("project_id"), QStringLiteral("p1")}}));
    // A task from the stream alone leaves the count empty: nullopt, not 1.
    QCOMPARE(m_sidebar->allEntry()->count(), std::nullopt);

    // A loader on its own screen state, over the fixture's app state, fills the task list that the
    // counts read.
    TaskScreenState screen(state, false);
    TaskListLoader loader(screen, m_fixture->account());
    QSignalSpy finished(&loader, &TaskListLoader::loadFinished);
    const QString path = QStringLiteral("/tasks/user/user-1/memberships");
    // Sets the reply on the membership route, clears the spy and reloads. Returns the loader's
    // success flag, or nullopt when no signal comes within 10 seconds.
    const auto load = [&](const FakeBackend::Reply &reply) {
        backend.on("GET", path, reply);
        finished.clear();
        loader.reload();
        return finished.wait(10'000) ? finished.first().first().toBool() : std::optional<bool>();
    };

    // A failed first load keeps both counts empty.
    QCOMPARE(load(FakeBackend::Reply::json(500, R"({"detail":"down"})")), std::optional<bool>(false));
    QCOMPARE(m_sidebar->allEntry()->count(), std::nullopt);
    QCOMPARE(m_sidebar->projectEntries().at(0)->count(), std::nullopt);

    const QByteArray twoTasks = QStringLiteral(R"({"tasks":[{"task_id":"t1","project_id":"p1","user_id":"%1"},)"
                                               R"({"task_id":"t2","project_id":"p1","user_id":"%1"}]})")
                                    .arg(ShellFixture::userId)
                                    .toUtf8();
    // Two tasks of p1 loaded: All and p1 both count 2, so the streamed s1 is not added to them.
    QCOMPARE(load(FakeBackend::Reply::json(200, twoTasks)), std::optional<bool>(true));
    QCOMPARE(m_sidebar->allEntry()->count(), std::optional<int>(2));
    QCOMPARE(m_sidebar->projectEntries().at(0)->count(), std::optional<int>(2));

    // A later failure keeps the last counts of 2 rather than emptying them.
    QCOMPARE(load(FakeBackend::Reply::json(500, R"({"detail":"down"})")), std::optional<bool>(false));
    QCOMPARE(m_sidebar->allEntry()->count(), std::optional<int>(2));
    QCOMPARE(m_sidebar->projectEntries().at(0)->count(), std::optional<int>(2));
}

// QTEST_MAIN supplies main and the application object the sidebar widget needs.
QTEST_MAIN(ShellSidebarTests)
#include "ShellSidebarTests.moc"
