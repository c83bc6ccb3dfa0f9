/*
 * Drives the preferences panel against the fake backend and checks what it shows, what it sends,
 * and that a failed load blocks saving. init serves a stored object with theme "dark" and accepts
 * every PUT; a test may replace either route before openPanel builds the view, resets the
 * dismissal count and waits for loading to end. typeAndSave replaces the editor text and clicks
 * Save. Results are read from the editor, the error label, the Save button's enabled state and the
 * PUT bodies the backend recorded.
 */
#include "AccountServiceFixture.h"

#include "API/Database/SupabaseService.h"
#include "Features/Settings/Views/PanelPillButton.h"
#include "Features/Settings/Views/PreferencesView.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

// The preferences panel against a real backend: what it shows, what it
// sends, and that it never sends after a failed load.
class PreferencesViewTests : public QObject
{
    Q_OBJECT

    AccountServiceFixture m_fixture;
    FakeBackend &m_backend = m_fixture.backend();
    std::unique_ptr<PreferencesView> m_view;
    int m_dismissals = 0;

    // The preferences bytes are spliced in unquoted, so they must be a complete JSON value.
    static Reply stored(const QByteArray &preferences)
    {
        return Reply::json(200, R"({"success":true,"preferences":)" + preferences + "}");
    }

    void openPanel()
    {
        // Reset for every panel, so each test counts its own dismissals from zero.
        m_dismissals = 0;
        m_view = std::make_unique<PreferencesView>(m_fixture.service(), [this] { ++m_dismissals; });
        m_view->resize(500, 400);
        m_view->show();
        // The panel starts loading on its own; waiting until it finishes makes the editor hold the
        // served text.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->isLoading(), 10'000);
    }

    QPlainTextEdit *editor() const { return m_view->findChild<QPlainTextEdit *>(u"preferencesEditor"_s); }
    QLabel *errorLine() const { return m_view->findChild<QLabel *>(u"preferencesErrorLabel"_s); }
    PanelPillButton *saveButton() const { return m_view->findChild<PanelPillButton *>(u"preferencesSaveButton"_s); }

    void typeAndSave(const QString &text)
    {
        // Clearing first stops the typed text from being appended to the loaded text.
        editor()->clear();
        QTest::keyClicks(editor(), text);
        QTest::mouseClick(saveButton(), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_backend.clearRequests();
        m_backend.on("GET", u"/users/preferences"_s, stored(R"({"theme":"dark"})"));
        m_backend.on("PUT", u"/users/preferences"_s, Reply::json(200, R"({"success":true})"));
    }

    void cleanup() { m_view.reset(); }

    // The stored object as compact text; none stored shows the placeholder.
    void loadShowsTheStoredText_data()
    {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<QString>("shown");
        // The stored object is shown re-serialised in compact form, so the spaced input appears
        // without spaces.
        QTest::newRow("one theme") << QByteArray(R"({"theme": "dark"})") << u"{\"theme\":\"dark\"}"_s;
        // An empty stored object leaves the editor empty and shows the placeholder.
        QTest::newRow("none stored") << QByteArray("{}") << QString();
    }

    void loadShowsTheStoredText()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(QString, shown);
        m_backend.on("GET", u"/users/preferences"_s, stored(preferences));
        openPanel();
        QCOMPARE(editor()->toPlainText(), shown);
        // The placeholder is visible exactly when the editor text is empty.
        QCOMPARE(m_view->findChild<QLabel *>(u"preferencesPlaceholder"_s)->isVisible(), shown.isEmpty());
        QVERIFY(saveButton()->isEnabled());
    }

    // What the user leaves in the field, as the PUT body carries it; the panel closes once it is saved.
    void saveSendsTheText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("theme and an own key")
            << u"{\"theme\":\"light\",\"tone\":\"brief\"}"_s
            << QByteArray(R"({"other_preferences":{"tone":"brief"},"theme":"light"})");
        // A theme that is not a string is dropped, leaving an empty object that is still saved.
        QTest::newRow("theme that is a number") << u"{\"theme\":3}"_s << QByteArray("{}");
        QTest::newRow("the known keys stay on top")
            << u"{\"language\":\"fr\",\"timezone\":\"UTC\",\"notifications\":false}"_s
            << QByteArray(R"({"language":"fr","notifications":false,"timezone":"UTC"})");
        // A JSON array is not an object, so an empty object is sent and the panel still closes.
        QTest::newRow("not an object") << u"[1,2]"_s << QByteArray("{}");
        QTest::newRow("empty") << QString() << QByteArray("{}");
    }

    void saveSendsTheText()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, body);
        openPanel();
        typeAndSave(typed);
        // The panel closes only after the save reply, so the test waits up to ten seconds for the
        // dismissal.
        QTRY_COMPARE_WITH_TIMEOUT(m_dismissals, 1, 10'000);
        const QList<FakeBackend::Request> puts = m_backend.requestsTo(u"/users/preferences"_s);
        // The last request on the path must be the PUT; an earlier one is the load GET.
        QCOMPARE(puts.last().method, QByteArray("PUT"));
        // Compact output with sorted keys makes this byte-for-byte comparison stable.
        QCOMPARE(QJsonDocument(puts.last().jsonBody()).toJson(QJsonDocument::Compact), body);
    }

    // Text that is not JSON, or a refused save, keeps the panel open with a red line.
    void failedSaveKeepsThePanelOpen_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        // Text that does not parse as JSON is rejected before anything is sent, so the 200 reply
        // is never used.
        QTest::newRow("not JSON") << u"two words"_s << 200 << false;
        // Valid JSON that the server refuses with 500.
        QTest::newRow("refused") << u"{\"theme\":\"dark\"}"_s << 500 << true;
    }

    void failedSaveKeepsThePanelOpen()
    {
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(bool, sent);
        m_backend.on("PUT", u"/users/preferences"_s, Reply::json(status, "{}"));
        openPanel();
        typeAndSave(typed);
        QTRY_VERIFY_WITH_TIMEOUT(errorLine()->isVisible(), 10'000);
        QVERIFY(saveButton()->isEnabled());
        QCOMPARE(m_dismissals, 0);
        // The typed text stays in the editor after a failure, so the user can try again.
        QCOMPARE(editor()->toPlainText(), typed);
        // Only PUTs are counted, because the same path also received the load GET.
        const auto puts = [this] {
            int count = 0;
            for (const FakeBackend::Request &request : m_backend.requestsTo(u"/users/preferences"_s))
                count += request.method == "PUT";
            return count;
        };
        QCOMPARE(puts(), sent ? 1 : 0);
        // Only the refused save has a fixed message; the not-JSON row checks just that the line is
        // shown.
        if (status == 500)
            QCOMPARE(errorLine()->text(), u"Failed to save. Please try again."_s);
    }

    // After a failed load the stored preferences are never replaced.
    void failedLoadNeverSends()
    {
        m_backend.on("GET", u"/users/preferences"_s, Reply::text(500, "fault"));
        // The panel opens with a failed load, so there are no stored preferences to overwrite.
        openPanel();
        QVERIFY(errorLine()->isVisible());
        QCOMPARE(errorLine()->text(), u"Failed to load preferences"_s);
        // Save is disabled after a failed load, so the click below must do nothing.
        QVERIFY(!saveButton()->isEnabled());
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        QTest::qWait(100);
        // The failed load GET is the only request that reached the path.
        QCOMPARE(m_backend.requestsTo(u"/users/preferences"_s).size(), 1);
        QCOMPARE(m_dismissals, 0);
    }
};

QTEST_MAIN(PreferencesViewTests)
#include "PreferencesViewTests.moc"
