/*
 * Drives the memory panel against the fixture's fake backend and checks what each row shows and
 * which requests go out. Before every test, init registers canned replies for the list fetch and
 * for PATCH and DELETE on memory m1, builds a fresh MemoryListEditor and opens a view over it, so
 * each case starts with two loaded rows. A test may then replace a route with a failing reply
 * before it acts. Results are read from row labels, buttons found by object name, and the requests
 * the backend recorded. cleanup resets the view before the editor it was built over.
 */
#include "AccountServiceFixture.h"

#include "API/Database/SupabaseService.h"
#include "Features/Settings/Models/MemoryListEditor.h"
#include "Features/Settings/Views/ManageMemoryView.h"
#include "Features/Settings/Views/MemoryRowView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

// The memory panel against a real backend: what a row shows and what goes out.
class ManageMemoryViewTests : public QObject
{
    Q_OBJECT

    AccountServiceFixture m_fixture;
    // Reference into the fixture, so tests can set routes and read recorded requests directly.
    FakeBackend &m_backend = m_fixture.backend();
    std::unique_ptr<MemoryListEditor> m_editor;
    std::unique_ptr<ManageMemoryView> m_view;
    // Not reset between tests; only the Done test clicks Done, so its expected count of one is
    // exact there.
    int m_dismissals = 0;

    // The entries are spliced raw between the brackets, so the caller must pass complete,
    // comma-separated JSON objects.
    static Reply memories(const QByteArray &entries)
    {
        return Reply::json(200, R"({"success":true,"memories":[)" + entries + "]}");
    }

    // A panel showing the list the backend holds now.
    void openPanel()
    {
        // Assigning replaces any earlier panel; the failed-fetch test relies on this to open a
        // second panel over the same editor.
        m_view = std::make_unique<ManageMemoryView>(*m_editor, [this] { ++m_dismissals; });
        m_view->resize(600, 500);
        m_view->show();
        // The new panel triggers a fetch; waiting up to ten seconds for loading to end makes the
        // rows match the reply.
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor->isLoading(), 10'000);
    }

    QString rowText(int index) const
    {
        // Assumes both the row and its memoryText label exist; a null from either is dereferenced,
        // not reported.
        return m_view->rowAt(index)->findChild<QLabel *>(u"memoryText"_s)->text();
    }

    QToolButton *button(int index, const QString &name) const
    {
        return m_view->rowAt(index)->findChild<QToolButton *>(name);
    }

    // Opens the row for editing, types `text` and submits with Return.
    void editRow(int index, const QString &text)
    {
        QTest::mouseClick(button(index, u"memoryEditButton"_s), Qt::LeftButton);
        auto *field = m_view->rowAt(index)->findChild<QPlainTextEdit *>(u"memoryEditField"_s);
        QVERIFY(field && field->isVisible());
        // The field must open pre-filled with the stored content before that content is replaced.
        QCOMPARE(field->toPlainText(), m_editor->memories().at(index).content());
        // Selecting everything makes the typed text replace the old content instead of adding to
        // it.
        field->selectAll();
        QTest::keyClicks(field, text);
        // Return submits the edit, so callers never click a save button.
        QTest::keyClick(field, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        // Clearing stops requests from the previous test from being counted here.
        m_backend.clearRequests();
        m_backend.on("GET", u"/users/memories"_s,
                     memories(R"({"memory_id":"m1","content":"Likes tea"},{"memory_id":"a/b","content":"Works late"})"));
        // Only m1 has PATCH and DELETE routes; a test that writes to another id registers its own.
        m_backend.on("PATCH", u"/users/memories/m1"_s, Reply::json(200, "{}"));
        m_backend.on("DELETE", u"/users/memories/m1"_s, Reply::json(200, "{}"));
        m_editor = std::make_unique<MemoryListEditor>(m_fixture.service(), MemoryListEditor::Place::settingsPanel);
        openPanel();
        // Both canned entries must be built as rows before any test runs.
        QCOMPARE(m_view->builtRowCount(), 2);
    }

    void cleanup()
    {
        m_view.reset();
        m_editor.reset();
    }

    // The edit is trimmed; blank text sends nothing and keeps the memory.
    void saveTrimsAndBlankSendsNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: nothing is sent
        QTest::addColumn<QString>("shown");
        // "  Likes green tea  " is trimmed to "Likes green tea", which is both the PATCH content
        // and the row text.
        QTest::newRow("trimmed") << u"  Likes green tea  "_s << u"Likes green tea"_s << u"Likes green tea"_s;
        // Text equal to the stored content still produces one PATCH; it is not skipped as
        // unchanged.
        QTest::newRow("unchanged still sent") << u"Likes tea"_s << u"Likes tea"_s << u"Likes tea"_s;
        // A null "sent" value marks the row where no request may go out, and the row keeps the
        // stored text.
        QTest::newRow("blank") << u"   "_s << QString() << u"Likes tea"_s;
    }

    void saveTrimsAndBlankSendsNothing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        editRow(0, typed);
        QCOMPARE(rowText(0), shown);
        // Whatever was typed, no memory is left in edit mode after Return.
        QVERIFY(!m_editor->editingMemoryId());
        if (sent.isEmpty()) {
            // The short wait gives a stray request time to arrive before the test asserts that
            // none did.
            QTest::qWait(100);
            QVERIFY(m_backend.requestsTo(u"/users/memories/m1"_s).isEmpty());
            return;
        }
        // The PATCH is sent asynchronously, so the test polls until exactly one request has
        // reached m1's path.
        QTRY_COMPARE(m_backend.requestsTo(u"/users/memories/m1"_s).size(), 1);
        const FakeBackend::Request patch = m_backend.requestsTo(u"/users/memories/m1"_s).first();
        QCOMPARE(patch.method, QByteArray("PATCH"));
        QCOMPARE(patch.jsonBody().value(u"content"_s).toString(), sent);
    }

    // A refused edit puts the old text back in the row.
    void failedUpdateRestoresTheRow()
    {
        m_backend.on("PATCH", u"/users/memories/m1"_s, Reply::text(500, "fault"));
        editRow(0, u"Likes coffee"_s);
        // The new text shows at once, before the server answers.
        QCOMPARE(rowText(0), u"Likes coffee"_s);
        // After the 500 reply, the row goes back to the stored text.
        QTRY_COMPARE_WITH_TIMEOUT(rowText(0), u"Likes tea"_s, 10'000);
    }

    // A deletion takes the row away at once; a refused one fetches the list again.
    void failedDeletionFetchesAgain()
    {
        m_backend.on("DELETE", u"/users/memories/m1"_s, Reply::text(500, "fault"));
        QTest::mouseClick(button(0, u"memoryDeleteButton"_s), Qt::LeftButton);
        // The row is removed before the DELETE is answered.
        QCOMPARE(m_view->builtRowCount(), 1);
        QCOMPARE(rowText(0), u"Works late"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(u"/users/memories"_s).size(), 2, 10'000);
        // The count returning to two, with the deleted memory back first, shows the list was
        // fetched again after the refusal.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->builtRowCount(), 2, 10'000);
        QCOMPARE(rowText(0), u"Likes tea"_s);
    }

    // A panel opened while the backend fails keeps the list it had, with a short line.
    void failedFetchKeepsTheListWithALine()
    {
        auto *line = m_view->findChild<QLabel *>(u"memoryLoadFailedLabel"_s);
        // The successful load in init leaves the failure line hidden.
        QVERIFY(!line->isVisible());
        // From here on every list fetch fails, including the one made by the new panel.
        m_backend.on("GET", u"/users/memories"_s, Reply::text(500, "fault"));
        openPanel();
        // Looked up again because the view object was replaced.
        line = m_view->findChild<QLabel *>(u"memoryLoadFailedLabel"_s);
        QVERIFY(line->isVisible());
        // The editor still holds both memories from the earlier good load.
        QCOMPARE(m_view->builtRowCount(), 2);
        QCOMPARE(rowText(1), u"Works late"_s);
    }

    // An id is one path segment, whatever it holds.
    void idIsEncodedInThePath()
    {
        // The id "a/b" must arrive percent-encoded as a single segment, "a%2Fb", not as two path
        // segments.
        m_backend.on("PATCH", u"/users/memories/a%2Fb"_s, Reply::json(200, "{}"));
        editRow(1, u"Works early"_s);
        QTRY_COMPARE(m_backend.requestsTo(u"/users/memories/a%2Fb"_s).size(), 1);
        QCOMPARE(m_backend.requestsTo(u"/users/memories/a%2Fb"_s).first().jsonBody().value(u"content"_s).toString(),
                 u"Works early"_s);
    }

    // Opening a second row closes the first without saving; Done closes the panel.
    void secondRowClosesTheFirstAndDoneDismisses()
    {
        QTest::mouseClick(button(0, u"memoryEditButton"_s), Qt::LeftButton);
        QVERIFY(m_view->rowAt(0)->isEditing());
        QTest::mouseClick(button(1, u"memoryEditButton"_s), Qt::LeftButton);
        // Opening row 1 closes row 0 without the user pressing Return.
        QVERIFY(!m_view->rowAt(0)->isEditing());
        QVERIFY(m_view->rowAt(1)->isEditing());
        // Row 0 keeps its stored text, which shows its open edit was discarded.
        QCOMPARE(rowText(0), u"Likes tea"_s);

        QTest::mouseClick(m_view->findChild<QWidget *>(u"memoryDoneButton"_s), Qt::LeftButton);
        // Done calls the dismiss callback once, synchronously.
        QCOMPARE(m_dismissals, 1);
        // The brief wait lets any save set off by closing the row be recorded before the test
        // checks that none happened.
        QTest::qWait(50);
        QVERIFY(m_backend.requestsTo(u"/users/memories/m1"_s).isEmpty());
    }
};

QTEST_MAIN(ManageMemoryViewTests)
#include "ManageMemoryViewTests.moc"
