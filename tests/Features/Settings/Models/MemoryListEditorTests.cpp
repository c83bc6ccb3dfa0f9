/*
 * Tests the memory list editor against a fake backend that answers /users/memories with scripted
 * replies, some delayed or failing. Each test builds its own editor, calls loadMemories and waits,
 * through waitUntilIdle, until isLoading turns false. The tests check that a stale reply cannot
 * replace a newer list, that a failed fetch keeps the entries already shown, and how saves and
 * deletions behave when two entries share an id.
 */
#include "AccountServiceFixture.h"

#include "API/Database/SupabaseService.h"
#include "Features/Settings/Models/MemoryListEditor.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

// The list logic both settings screens share; the screens' own tests cover
// what the user sees of it.
class MemoryListEditorTests : public QObject
{
    Q_OBJECT

    AccountServiceFixture m_fixture;
    // A reference into the fixture; it is valid because m_fixture is declared first and so
    // constructed first.
    FakeBackend &m_backend = m_fixture.backend();

    // Wraps comma-separated entry objects in a success reply; memories("") yields an empty list,
    // and two objects give a list of two.
    static Reply memories(const QByteArray &entries)
    {
        return Reply::json(200, R"({"success":true,"memories":[)" + entries + "]}");
    }

    void waitUntilIdle(MemoryListEditor &editor)
    {
        // Polls through the event loop for up to 10 000 ms, long enough for the 400 ms delayed
        // reply used below.
        QTRY_VERIFY_WITH_TIMEOUT(!editor.isLoading(), 10'000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    // Only the request log is cleared; replies registered by one test stay for the next, which is
    // why each test installs its own.
    void init() { m_backend.clearRequests(); }

    // Only the newest fetch's list counts, whichever answers last.
    void aSlowerOlderFetchNeverReplacesANewerList()
    {
        // The first GET answers after 400 ms with the old list and the second answers at once with
        // the new one, so the older reply lands last.
        Reply slow = memories(R"({"memory_id":"old","content":"Old list"})");
        slow.delayMs = 400;
        m_backend.onSequence("GET", u"/users/memories"_s,
                             {slow, memories(R"({"memory_id":"new","content":"New list"})")});
        MemoryListEditor editor(m_fixture.service(), MemoryListEditor::Place::settingsPanel);

        editor.loadMemories();
        // Waits until the first request has reached the backend, so the second load is a separate,
        // later fetch.
        QTRY_COMPARE(m_backend.requestsTo(u"/users/memories"_s).size(), 1);
        editor.loadMemories();
        waitUntilIdle(editor);

        QCOMPARE(editor.memories(), (QList<MemoryItem>{MemoryItem(u"new"_s, u"New list"_s)}));
        QVERIFY(!editor.lastLoadFailed());
    }

    // A failed fetch keeps what is shown and says so; the next good one clears it.
    void aFailedFetchKeepsTheList()
    {
        // Three GETs in turn: one entry, a 500 text error, then an empty list.
        m_backend.onSequence("GET", u"/users/memories"_s,
                             {memories(R"({"memory_id":"m","content":"Kept"})"), Reply::text(500, "fault"),
                              memories("")});
        MemoryListEditor editor(m_fixture.service(), MemoryListEditor::Place::popupTab);
        editor.loadMemories();
        waitUntilIdle(editor);

        // Made after the first load, so it counts only resets caused by the failed fetch.
        QSignalSpy resets(&editor, &MemoryListEditor::memoriesReset);
        editor.loadMemories();
        waitUntilIdle(editor);
        QVERIFY(editor.lastLoadFailed());
        QCOMPARE(editor.memories().size(), 1);
        QCOMPARE(resets.size(), 0);

        editor.loadMemories();
        waitUntilIdle(editor);
        QVERIFY(!editor.lastLoadFailed());
        // The good fetch replaces the kept entry with the empty list, and hasLoaded holds even
        // though the list is now empty.
        QVERIFY(editor.memories().isEmpty());
        QVERIFY(editor.hasLoaded());
    }

    // Two entries with one id: a deletion removes both, a save replaces the first only.
    void duplicateIds()
    {
        m_backend.on("GET", u"/users/memories"_s,
                     memories(R"({"memory_id":"d","content":"One"},{"memory_id":"d","content":"Two"})"));
        m_backend.on("PATCH", u"/users/memories/d"_s, Reply::json(200, "{}"));
        m_backend.on("DELETE", u"/users/memories/d"_s, Reply::json(200, "{}"));
        MemoryListEditor editor(m_fixture.service(), MemoryListEditor::Place::settingsPanel);
        editor.loadMemories();
        waitUntilIdle(editor);

        // A copy, so it still holds id d and content One after the edit below.
        const MemoryItem first = editor.memories().first();
        // The first press starts editing this entry and the second saves the text; the save trims
        // surrounding whitespace, so "  Changed \n" becomes "Changed".
        editor.editButtonPressed(first);
        editor.setEditingText(u"  Changed \n"_s);
        editor.editButtonPressed(first);
        QCOMPARE(editor.memories(),
                 (QList<MemoryItem>{MemoryItem(u"d"_s, u"Changed"_s), MemoryItem(u"d"_s, u"Two"_s)}));
        QCOMPARE(editor.editingMemoryId(), std::nullopt);

        QSignalSpy removed(&editor, &MemoryListEditor::memoryRemoved);
        // Deleting an id that two entries share removes both locally and emits memoryRemoved once
        // for each.
        editor.deleteMemory(first);
        QVERIFY(editor.memories().isEmpty());
        QCOMPARE(removed.size(), 2);
        // Counts every request to /users/memories/d made in this test, whatever its method.
        QTRY_COMPARE(m_backend.requestsTo(u"/users/memories/d"_s).size(), 2);
    }
};

QTEST_MAIN(MemoryListEditorTests)
#include "MemoryListEditorTests.moc"
