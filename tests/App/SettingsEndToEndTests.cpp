/*
 * Runs the settings screen inside the real signed-in main window against a fake backend, with a
 * fresh fixture, auth server and shell built for each test. init stubs the profile, memory and
 * preference endpoints and waits for the main screen. Each test opens the profile tab through
 * openSettings, then clicks named buttons and checks both the requests recorded by the backend and
 * what the screen shows. cleanup destroys the shell before stopping the fixture, whose app state
 * and account it uses.
 */
#include "ShellScreensFixture.h"

#include "FakeAuthServer.h"
#include "SignedInContentView.h"
#include "WaitForTask.h"

#include "App/ContentView.h"
#include "AppState/ContentViewTab.h"
#include "Features/Settings/Models/MemoryListEditor.h"
#include "Features/Settings/Views/ManageMemoryView.h"
#include "Features/Settings/Views/MemoryRowView.h"
#include "Features/Settings/Views/PreferencesView.h"
#include "Features/Settings/Views/SettingsView.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using Panel = SettingsView::Panel;

// The settings screen in the real signed-in main window, against the fake
// backend: the profile, memories, preferences and sign-out as a user meets them.
class SettingsEndToEndTests : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_fixture;
    // Shares the fixture's backend and lets a test choose the reply to logout and read the logout
    // calls it received.
    std::unique_ptr<FakeAuthServer> m_auth;
    // Owned here so cleanup can destroy the view before the fixture it refers to.
    std::unique_ptr<SignedInContentView> m_shell;

    ContentView *contentView() const { return &m_shell->view(); }

    FakeBackend &backend() { return m_fixture->backend(); }

    // Narrows the backend's requests for a path to one method, because GET and PATCH share
    // /users/profile.
    QList<FakeBackend::Request> requests(const QByteArray &method, const QString &path)
    {
        QList<FakeBackend::Request> found;
        for (const FakeBackend::Request &request : backend().requestsTo(path)) {
            if (request.method == method)
                found.append(request);
        }
        return found;
    }

    // The profile tab, once the settings screen has loaded the profile.
    SettingsView *openSettings()
    {
        m_fixture->appState().setSelectedTab(ContentViewTab::profile);
        auto *settings = contentView()->findChild<SettingsView *>();
        if (!settings)
            return nullptr;
        // "Math" is the bio served by the profile stub in init, so seeing it means the profile has
        // loaded.
        if (!QTest::qWaitFor([settings] { return settings->findChild<QLabel *>(u"bioText"_s)->text() == u"Math"_s; },
                             10'000))
            return nullptr;
        return settings;
    }

    static void click(QWidget *scope, const QString &name)
    {
        // Buttons are found by object name anywhere under the given scope.
        QTest::mouseClick(scope->findChild<QAbstractButton *>(name), Qt::LeftButton);
    }

private Q_SLOTS:
    void init()
    {
        // Each test gets a new fixture because a test may change server state or end the session.
        m_fixture = std::make_unique<ShellFixture>();
        QVERIFY(m_fixture->start());
        m_auth = std::make_unique<FakeAuthServer>(backend());
        // The profile is the one openSettings waits for, and the one the edit test changes.
        const QByteArray profile = QStringLiteral(R"({"success":true,"profile":{"user_id":"%1","name":"Ada",)"
                                                  R"("username":"ada","bio":"Math","website":"ada.dev"}})")
                                       .arg(ShellFixture::userId)
                                       .toUtf8();
        backend().on("GET", u"/users/profile"_s, Reply::json(200, profile));
        backend().on("PATCH", u"/users/profile"_s, Reply::json(200, R"({"success":true})"));
        backend().on("GET", u"/users/memories"_s,
                     Reply::json(200, R"({"success":true,"memories":[{"memory_id":"m1","content":"Likes tea"},)"
                                      R"({"memory_id":"m2","content":"Works late"}]})"));
        // Only the memory edits the test makes are stubbed: a PATCH of m1 and a DELETE of m2.
        backend().on("PATCH", u"/users/memories/m1"_s, Reply::json(200, "{}"));
        backend().on("DELETE", u"/users/memories/m2"_s, Reply::json(200, "{}"));
        backend().on("GET", u"/users/preferences"_s,
                     Reply::json(200, R"({"success":true,"preferences":{"theme":"dark"}})"));
        backend().on("PUT", u"/users/preferences"_s, Reply::json(200, R"({"success":true})"));

        m_shell = std::make_unique<SignedInContentView>(m_fixture->appState(), m_fixture->account());
        contentView()->resize(1200, 760);
        contentView()->show();
        QTRY_COMPARE_WITH_TIMEOUT(contentView()->currentScreen(), ContentScreen::main, 10'000);
    }

    void cleanup()
    {
        // The shell goes first, since it uses the fixture's app state and account.
        m_shell.reset();
        m_fixture->stop();
        m_fixture.reset();
    }

    // Edit, change the name, clear the bio, Done.
    void editTheProfile()
    {
        SettingsView *settings = openSettings();
        QVERIFY(settings);
        // Requests made while the profile loaded are cleared, so only the edit's PATCH is counted.
        backend().clearRequests();
        click(settings, u"editButton"_s);
        auto *name = settings->findChild<QLineEdit *>(u"nameField"_s);
        name->selectAll();
        QTest::keyClicks(name, u"Ada Lovelace"_s);
        auto *bio = settings->findChild<QLineEdit *>(u"bioField"_s);
        bio->selectAll();
        QTest::keyClick(bio, Qt::Key_Backspace);
        // The second click on the same button acts as Done and sends the save.
        click(settings, u"editButton"_s);

        QTRY_COMPARE_WITH_TIMEOUT(requests("PATCH", u"/users/profile"_s).size(), 1, 10'000);
        // QJsonObject keeps its keys sorted, so the compact text is deterministic: the cleared bio
        // is sent as "", and the unchanged username is sent too.
        QCOMPARE(QJsonDocument(requests("PATCH", u"/users/profile"_s).first().jsonBody()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"bio":"","name":"Ada Lovelace","username":"ada"})"));
        QCOMPARE(settings->findChild<QLabel *>(u"nameText"_s)->text(), u"Ada Lovelace"_s);
    }

    // A memory edited and one deleted; the preferences loaded, edited and saved.
    void memoriesAndPreferences()
    {
        SettingsView *settings = openSettings();
        QVERIFY(settings);
        click(settings, u"memoryEntry"_s);
        auto *memories = settings->findChild<ManageMemoryView *>();
        QVERIFY(memories);
        // Rows are built after the memories load, so the test waits for both rows and for loading
        // to end.
        QTRY_COMPARE_WITH_TIMEOUT(memories->builtRowCount(), 2, 10'000);
        QTRY_VERIFY(!settings->memories().isLoading());

        click(memories->rowAt(0), u"memoryEditButton"_s);
        auto *field = memories->rowAt(0)->findChild<QPlainTextEdit *>(u"memoryEditField"_s);
        field->selectAll();
        // The typed text ends in a space, and the PATCH checked below carries "Likes green tea",
        // so the content is sent trimmed.
        QTest::keyClicks(field, u"Likes green tea "_s);
        click(memories->rowAt(0), u"memoryEditButton"_s);
        click(memories->rowAt(1), u"memoryDeleteButton"_s);
        // The deleted row is gone from the list at once, before the DELETE request is seen.
        QCOMPARE(memories->builtRowCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(requests("PATCH", u"/users/memories/m1"_s).size(), 1, 10'000);
        QCOMPARE(requests("PATCH", u"/users/memories/m1"_s).first().jsonBody().value(u"content"_s).toString(),
                 u"Likes green tea"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requests("DELETE", u"/users/memories/m2"_s).size(), 1, 10'000);
        click(memories, u"memoryDoneButton"_s);
        QVERIFY(!settings->isPanelShown(Panel::memory));

        click(settings, u"preferencesEntry"_s);
        auto *preferences = settings->findChild<PreferencesView *>();
        QVERIFY(preferences);
        QTRY_VERIFY_WITH_TIMEOUT(!preferences->isLoading(), 10'000);
        auto *editor = preferences->findChild<QPlainTextEdit *>(u"preferencesEditor"_s);
        // The editor shows the loaded preferences as compact JSON.
        QCOMPARE(editor->toPlainText(), u"{\"theme\":\"dark\"}"_s);
        editor->selectAll();
        QTest::keyClicks(editor, u"{\"theme\":\"light\",\"tone\":\"brief\"}"_s);
        click(preferences, u"preferencesSaveButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!settings->isPanelShown(Panel::preferences), 10'000);
        // theme stays at the top level, while the unknown tone key is sent inside
        // other_preferences.
        QCOMPARE(QJsonDocument(requests("PUT", u"/users/preferences"_s).first().jsonBody()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"other_preferences":{"tone":"brief"},"theme":"light"})"));
    }

    // Sign Out ends the session here even when the server refuses to hear of it.
    void signOutWhenTheServerFails()
    {
        // Logout answers 500, yet the app is still expected to sign out locally.
        m_auth->onLogout(Reply::json(500, R"({"error":"unavailable"})"));
        SettingsView *settings = openSettings();
        QVERIFY(settings);
        click(settings, u"signOutEntry"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_auth->logouts().size(), 1, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(contentView()->currentScreen(), ContentScreen::welcome, 10'000);
        // The account is no longer authenticated after the server's error.
        QVERIFY(!m_fixture->account().isAuthenticated());

        // A new vault on the fixture's folder, without the keyring, reads what was stored; an
        // empty result means no session is left for this backend.
        StoredSessionVault::Options options;
        options.folder = m_fixture->vaultFolder();
        options.useKeyring = false;
        StoredSessionVault vault(options);
        QVERIFY(!waitForTask(vault.load(QUrl(backend().baseUrl()))).has_value());
    }
};

QTEST_MAIN(SettingsEndToEndTests)
#include "SettingsEndToEndTests.moc"
