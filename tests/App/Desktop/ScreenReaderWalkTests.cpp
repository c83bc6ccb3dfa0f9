/*
 * Shows each screen of the signed-in shell against a fake backend, then runs an outside
 * accessibility walker on this very process and checks its report. walkOurselves keeps the event
 * loop running while the walker works, because this process answers the walker's queries. Each
 * line of its output becomes one Accessible. objectAt maps a walked path back to a widget through
 * QAccessible; this is used to confirm that the walk reached the screen under test and to name
 * widgets in failure reports. unnamedControls lists each focusable, showing control whose name is
 * empty or only a generic word.
 */
#include "../ShellScreensFixture.h"

#include "FakeAuthServer.h"
#include "SignedInContentView.h"

#include "App/ContentView.h"
#include "AppState/ContentViewTab.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Settings/Views/SettingsPopupView.h"
#include "Features/Settings/Views/SettingsView.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using Panel = SettingsView::Panel;

namespace {

// One object as the accessibility walker printed it.
struct Accessible
{
    // Child indices from the application's root, joined by '/', for example "0/3/1"; objectAt
    // follows them back.
    QString path;
    // Role name as the walker printed it, matched against the list in isControl.
    QString role;
    QString name;
    // True when the walker listed the "focusable" state.
    bool focusable = false;
    // True when the walker listed the "showing" state.
    bool showing = false;
};

// Names that say nothing of what the control acts on.
bool isGeneric(const QString &name)
{
    // Compared with the whole trimmed, lowercased name, so "Open" counts as generic but "Open
    // file" does not.
    static const QStringList words{u"get"_s, u"remove"_s, u"ok"_s, u"edit"_s, u"delete"_s, u"button"_s,
                                   u"open"_s, u"connect"_s, u"more"_s, u"…"_s, u"..."_s};
    // Matches names with no letter or digit at all, such as "+".
    static const QRegularExpression wordless(u"^[^\\p{L}\\p{N}]*$"_s);
    const QString trimmed = name.trimmed();
    return words.contains(trimmed.toLower()) || wordless.match(trimmed).hasMatch();
}

// The widget behind a walked path, found the way the bridge answered it:
// child by child from the application; with its class, its object name and
// those of its named ancestors, for the report.
QObject *objectAt(const QString &path)
{
    // Starts at the application's interface and follows each index with child(); a text that is
    // not a number gives index 0, and a missing child makes the result null.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(qApp);
    for (const QString &index : path.split(u'/'))
        node = node ? node->child(index.toInt()) : nullptr;
    return node ? node->object() : nullptr;
}

// Up to four entries, outermost first: the found object always, then only ancestors that have an
// object name, each as class name, a space and object name.
QString widgetAt(const QString &path)
{
    QObject *const found = objectAt(path);
    // "(gone)" when the path no longer resolves, for example because the widget was destroyed
    // after the walk.
    if (!found)
        return u"(gone)"_s;
    QStringList chain;
    for (const QObject *object = found; object; object = object->parent()) {
        if (!object->objectName().isEmpty() || object == found)
            chain.prepend(QString::fromLatin1(object->metaObject()->className()) + u' ' + object->objectName());
        // Stops after four entries so that long parent chains stay readable.
        if (chain.size() == 4)
            break;
    }
    return chain.join(u" > "_s);
}

// True when scope is the object itself or any of its ancestors; false for a null object.
bool isInside(const QObject *object, const QObject *scope)
{
    for (; object; object = object->parent()) {
        if (object == scope)
            return true;
    }
    return false;
}

// The roles of what acts. Containers that take the focus only to keep it
// (overlays, scroll areas: "filler" on the bus) are not among them.
bool isControl(const QString &role)
{
    // Role names as spelled on the bus; any other role, such as filler, is never checked.
    static const QStringList roles{
        u"push button"_s, u"toggle button"_s, u"check box"_s,      u"radio button"_s,    u"text"_s,
        u"entry"_s,       u"password text"_s, u"combo box"_s,      u"spin button"_s,     u"slider"_s,
        u"link"_s,        u"menu item"_s,     u"check menu item"_s, u"radio menu item"_s, u"page tab"_s,
        u"list item"_s,   u"tree item"_s,     u"table cell"_s,
    };
    return roles.contains(role);
}

// What a screen reader would read out for each control the keyboard can
// reach: those without a name, or with one that says nothing on its own.
QStringList unnamedControls(const QList<Accessible> &objects)
{
    QStringList faults;
    for (const Accessible &object : objects) {
        // Only controls that the keyboard can reach and that are on screen are judged.
        if (!object.focusable || !object.showing || !isControl(object.role))
            continue;
        // A name of blanks counts as no name.
        if (object.name.trimmed().isEmpty())
            faults << u"%1 (%2) has no name"_s.arg(object.role, widgetAt(object.path));
        else if (isGeneric(object.name))
            faults << u"%1 (%2) is named only \"%3\""_s.arg(object.role, widgetAt(object.path), object.name);
    }
    return faults;
}

} // namespace

// Every screen as a screen reader finds it on the accessibility bus of the
// test desktop: the real views, shown against the fake backend, walked by
// the walker in a process of its own while this one goes on answering it.
// Each control the keyboard can reach has a name that says what it acts on.
class ScreenReaderWalkTests : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_fixture;
    // Made for each test over the fixture's backend, and reset before the fixture stops.
    std::unique_ptr<FakeAuthServer> m_auth;
    // The signed-in content view, made inside the test itself and destroyed first in cleanup.
    std::unique_ptr<SignedInContentView> m_shell;

    ContentView *contentView() const { return &m_shell->view(); }

    FakeBackend &backend() { return m_fixture->backend(); }

    // A profile with the given user name; an empty one leaves the user unnamed, which serve uses
    // to send the shell to onboarding.
    static QByteArray profile(const QString &username)
    {
        return QStringLiteral(R"({"success":true,"profile":{"user_id":"%1","name":"Ada","username":"%2",)"
                              R"("bio":"Math","website":"ada.dev"}})")
            .arg(ShellFixture::userId, username)
            .toUtf8();
    }

    // The backend of a user with a project, tasks, apps, memories and
    // preferences; a blank user name sends the user to onboarding.
    void serve(const QString &username)
    {
        backend().on("GET", u"/users/profile"_s, Reply::json(200, profile(username)));
        backend().on("GET", u"/users/username/availability"_s, Reply::json(200, R"({"available":true})"));
        backend().on("GET", u"/projects"_s,
                     Reply::json(200, "[" + ShellFixture::projectJson(u"p1"_s, u"Home & Garden"_s) + "]"));
        backend().on("GET", u"/tasks/user/user-1/memberships"_s,
                     Reply::json(200, QStringLiteral(R"({"tasks":[)"
                                                     R"({"task_id":"t1","project_id":"p1","user_id":"%1","title":"Water the plants","status":"not_started"},)"
                                                     R"({"task_id":"t2","project_id":"p1","user_id":"%1","title":"Book the plumber","status":"in_progress"}]})")
                                          .arg(ShellFixture::userId)
                                          .toUtf8()));
        // One app not connected and one connected, so the store shows both kinds of entry.
        backend().on("GET", u"/apps"_s,
                     Reply::json(200, R"({"apps":[{"app_id":"a1","app_name":"slack","display_name":"Slack","is_connected":false},)"
                                      R"({"app_id":"a2","app_name":"todoist","display_name":"Todoist","is_connected":true}]})"));
        backend().on("GET", u"/users/memories"_s,
                     Reply::json(200, R"({"success":true,"memories":[{"memory_id":"m1","content":"Lives in Porto"}]})"));
        backend().on("GET", u"/users/preferences"_s,
                     Reply::json(200, R"({"success":true,"preferences":{"theme":"dark"}})"));
    }

    // The settings screen, once it has loaded the profile.
    SettingsView *openSettings()
    {
        // The settings screen lives under the profile tab.
        m_fixture->appState().setSelectedTab(ContentViewTab::profile);
        auto *settings = contentView()->findChild<SettingsView *>();
        // Waits up to 10 s for the bio "Math" from the profile reply, so the screen is filled in
        // before it is walked; null if there is no settings view or the wait times out.
        if (!settings
            || !QTest::qWaitFor([settings] { return settings->findChild<QLabel *>(u"bioText"_s)->text() == u"Math"_s; },
                                10'000))
            return nullptr;
        return settings;
    }

    QWidget *showSettingsPanel(Panel panel)
    {
        SettingsView *settings = openSettings();
        if (!settings)
            return nullptr;
        // The panel must exist and be visible, not only be asked for.
        settings->setPanelShown(panel, true);
        if (!QTest::qWaitFor(
                [settings, panel] { return settings->panelWidget(panel) && settings->panelWidget(panel)->isVisible(); },
                10'000))
            return nullptr;
        return settings->panelWidget(panel);
    }

    // The settings popup over the settings screen, on the given tab.
    QWidget *showSettingsPopup(SettingsPopupView::SettingsTab tab)
    {
        if (!openSettings())
            return nullptr;
        // The popup opens over the settings screen that is already loaded.
        contentView()->setShowSettingsPopup(true);
        auto *popup = contentView()->findChild<SettingsPopupView *>();
        if (!popup)
            return nullptr;
        popup->selectTab(tab);
        return QTest::qWaitFor([popup] { return popup->isVisible(); }, 10'000) ? popup : nullptr;
    }

    // The tab's screen, once what it loads has come.
    QWidget *showTab(ContentViewTab tab, const QString &scopeName, const std::function<bool()> &loaded)
    {
        m_fixture->appState().setSelectedTab(tab);
        // Waits on the row's own readiness check, such as task t2 being present or two apps being
        // loaded.
        if (!QTest::qWaitFor(loaded, 10'000))
            return nullptr;
        // The named part of the tab that the walk must reach.
        return contentView()->findChild<QWidget *>(scopeName);
    }

    // Runs the walker on this very process. The walker's every question is
    // answered by this process's event loop, which runs meanwhile.
    static std::optional<QList<Accessible>> walkOurselves(QString &error)
    {
        // The walker's program comes from KESTRIN_ACCESSIBILITY_WALKER and is given this process's
        // pid.
        QProcess walker;
        walker.start(qEnvironmentVariable("KESTRIN_ACCESSIBILITY_WALKER"),
                     {u"--pid"_s, QString::number(QCoreApplication::applicationPid())});
        // qWaitFor keeps processing events while it polls, which is what lets this process answer
        // the walker; a blocking wait would leave its queries unanswered. The limit is 90 s.
        if (!QTest::qWaitFor([&walker] { return walker.state() == QProcess::NotRunning; }, 90'000)) {
            walker.kill();
            walker.waitForFinished();
            error = u"the walker did not finish"_s;
            return std::nullopt;
        }
        // A crash or a non-zero exit fails the walk and reports the walker's stderr.
        if (walker.exitStatus() != QProcess::NormalExit || walker.exitCode() != 0) {
            error = u"the walker ended with %1: %2"_s.arg(walker.exitCode())
                        .arg(QString::fromUtf8(walker.readAllStandardError()));
            return std::nullopt;
        }
        QList<Accessible> objects;
        // One JSON object per line; blank lines, such as the empty piece after the final newline,
        // are skipped.
        for (const QByteArray &line : walker.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            QStringList path;
            // The array of ints is joined with '/' to match the format objectAt splits.
            for (const QJsonValue &index : object.value(u"path"_s).toArray())
                path << QString::number(index.toInt());
            // states is a list of strings; only "focusable" and "showing" are kept.
            const QJsonArray states = object.value(u"states"_s).toArray();
            objects.append(Accessible{path.join(u'/'), object.value(u"role"_s).toString(),
                                      object.value(u"name"_s).toString(), states.contains(u"focusable"_s),
                                      states.contains(u"showing"_s)});
        }
        return objects;
    }

private Q_SLOTS:
    void init()
    {
        // A fresh fixture for each row, so every screen starts from the same backend and state.
        m_fixture = std::make_unique<ShellFixture>();
        QVERIFY(m_fixture->start());
        m_auth = std::make_unique<FakeAuthServer>(backend());
    }

    void cleanup()
    {
        m_shell.reset();
        m_auth.reset();
        m_fixture->stop();
        m_fixture.reset();
    }

    void everyControlSaysWhatItActsOn_data()
    {
        QTest::addColumn<QString>("screen");

        QTest::newRow("tasks") << u"tasks"_s;
        QTest::newRow("chat") << u"chat"_s;
        QTest::newRow("store") << u"store"_s;
        QTest::newRow("settings") << u"settings"_s;
        QTest::newRow("memory panel") << u"memory"_s;
        QTest::newRow("preferences panel") << u"preferences"_s;
        QTest::newRow("permissions panel") << u"permissions"_s;
        QTest::newRow("feedback sheet") << u"feedback"_s;
        QTest::newRow("photo sheet") << u"photo"_s;
        QTest::newRow("settings popup") << u"popup"_s;
        QTest::newRow("settings popup personalization") << u"popup personalization"_s;
        QTest::newRow("onboarding") << u"onboarding"_s;
    }

    void everyControlSaysWhatItActsOn()
    {
        QFETCH(QString, screen);

        // The onboarding row gets a blank user name and the onboarding-completed setting false;
        // every other row has onboarding marked done.
        const bool onboarding = screen == u"onboarding"_s;
        serve(onboarding ? QString() : u"ada"_s);
        QSettings().setValue(OnboardingFlow::hasCompletedOnboardingKey, !onboarding);
        m_shell = std::make_unique<SignedInContentView>(m_fixture->appState(), m_fixture->account());
        // A fixed size, so the layout is the same on every run.
        contentView()->resize(1200, 800);
        contentView()->show();
        QVERIFY(QTest::qWaitForWindowExposed(contentView()));
        QTRY_COMPARE_WITH_TIMEOUT(contentView()->currentScreen(),
                                  onboarding ? ContentScreen::onboarding : ContentScreen::main, 10'000);

        // Each screen, and the part of it the row is about.
        const QHash<QString, std::function<QWidget *()>> show{
            {u"tasks"_s,
             [this] {
                 return showTab(ContentViewTab::projects, u"taskListCard"_s,
                                [this] { return m_fixture->appState().tasks().contains(u"t2"_s); });
             }},
            {u"chat"_s, [this] { return showTab(ContentViewTab::chat, u"composerRow"_s, [] { return true; }); }},
            {u"store"_s,
             [this] {
                 return showTab(ContentViewTab::apps, u"appsGridPanel"_s,
                                [this] { return m_fixture->appState().availableApps().size() == 2; });
             }},
            {u"settings"_s, [this] { return static_cast<QWidget *>(openSettings()); }},
            {u"memory"_s, [this] { return showSettingsPanel(Panel::memory); }},
            {u"preferences"_s, [this] { return showSettingsPanel(Panel::preferences); }},
            {u"permissions"_s, [this] { return showSettingsPanel(Panel::permissions); }},
            {u"feedback"_s, [this] { return showSettingsPanel(Panel::feedback); }},
            {u"photo"_s, [this] { return showSettingsPanel(Panel::photoUpload); }},
            {u"popup"_s, [this] { return showSettingsPopup(SettingsPopupView::SettingsTab::general); }},
            {u"popup personalization"_s,
             [this] { return showSettingsPopup(SettingsPopupView::SettingsTab::personalization); }},
            {u"onboarding"_s, [this] { return contentView()->currentScreenWidget(); }},
        };
        // Shows the row's screen and returns the widget whose controls the walk must reach, or
        // null if it did not load.
        QWidget *const scope = show.value(screen)();
        QVERIFY(scope);

        QString error;
        const std::optional<QList<Accessible>> objects = walkOurselves(error);
        QVERIFY2(objects, qPrintable(error));
        // The walk reached the screen under test.
        QVERIFY2(std::any_of(objects->cbegin(), objects->cend(),
                             [scope](const Accessible &object) {
                                 // At least one reported control must map back inside scope; a
                                 // walk that saw only other windows, or nothing, fails here.
                                 return object.focusable && object.showing && isControl(object.role)
                                     && isInside(objectAt(object.path), scope);
                             }),
                 "the walk found no control of the screen");
        // Faults are gathered over the whole walk, not only inside scope, so anything else that is
        // showing counts too.
        const QStringList faults = unnamedControls(*objects);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

QTEST_MAIN(ScreenReaderWalkTests)
#include "ScreenReaderWalkTests.moc"
