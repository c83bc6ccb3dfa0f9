/*
 * Tests how AppState merges chat messages arriving as SSE events into the active chat's transcript
 * and its per-chat cache. The table-driven merges test seeds rows from compact text shapes. It
 * then replays JSON-described events while moving the fixture's clock, and compares the resulting
 * row shapes and a log line. The remaining tests check that an echo updates the optimistic row
 * object in place, that attachment file names survive, that the transcript's lookups stay correct
 * after a removal, and that another chat's messages reach only its cache.
 */
#include "AppStateFixture.h"
#include "LogCapture.h"

#include "API/Backend/SSE/ChatSSEEvent.h"
#include "AppState/AppState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Rows and expectations are written as "<me|other>|<message id or ->|<text>"
// (plus "|typing" for rows shown being typed). Events are JSON objects with
// "content", "role", optional "metadata" and "afterMs" (the clock moves by
// that much before the event).
namespace {

// Every merge test uses this chat and makes it active before the events, so those events land in
// the visible transcript.
const QString chatId = u"chat-1"_s;

// Parses "<me|other>|<id or ->|<text>". For example, "me|temp-1|Hello" gives a row with id temp-1
// that is marked as from the user and carries the fixture's user id as sender. "other|-|Same"
// gives a row with no id and no sender.
ChatBubbleDataPtr rowFrom(const QString &shape, const QDateTime &time)
{
    const QStringList parts = shape.split(u'|');
    const bool mine = parts.at(0) == u"me"_s;
    const std::optional<QString> id = parts.at(1) == u"-"_s ? std::nullopt : std::optional<QString>(parts.at(1));
    return std::make_shared<ChatBubbleData>(id, parts.at(2), mine, time, false, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt,
                                            mine ? std::optional<QString>(AppStateFixture::userId) : std::nullopt,
                                            std::nullopt);
}

// Inverse of rowFrom's format, plus "|typing" for rows shown being typed, so that expected rows in
// the table can be plain strings; a missing id prints as "-".
QString shapeOf(const ChatBubbleData &row)
{
    QString shape = (row.isFromUser() ? u"me|"_s : u"other|"_s) + row.messageId().value_or(u"-"_s) + u'|' + row.message();
    if (row.isTyping())
        shape += u"|typing"_s;
    return shape;
}

// The metadata key is left out when empty, so the replay passes std::nullopt instead of an empty
// object; the "no metadata" row depends on this.
QJsonObject messageEvent(const QString &content, const QString &role, const QJsonObject &metadata = {}, int afterMs = 0)
{
    QJsonObject object{{u"content"_s, content}, {u"role"_s, role}, {u"afterMs"_s, afterMs}};
    if (!metadata.isEmpty())
        object.insert(u"metadata"_s, metadata);
    return object;
}

// The user_id is inserted last, so it overrides any user_id in extra; extra usually carries
// message_id or client_message_id.
QJsonObject mine(const QString &userId, const QJsonObject &extra = {})
{
    QJsonObject metadata = extra;
    metadata.insert(u"user_id"_s, userId);
    return metadata;
}

// Marks the sender as the assistant through sender_id, on top of any extra keys.
QJsonObject agent(const QJsonObject &extra = {})
{
    QJsonObject metadata = extra;
    metadata.insert(u"sender_id"_s, u"assistant"_s);
    return metadata;
}

} // namespace

class AppStateMessageMergeTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void merges_data();
    void merges();
    void echoKeepsTheOptimisticRowObject();
    void picturesKeepTheUsersFileNames();
    void removedRowLeavesTheLookups();
    void messagesOfOtherChatsOnlyReachTheirCache();

private:
    AppStateFixture m_fixture;
};

void AppStateMessageMergeTests::initTestCase()
{
    QVERIFY(m_fixture.start());
}

void AppStateMessageMergeTests::merges_data()
{
    // false clears the current user after makeStore, which always signs in the fixture's profile.
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QJsonArray>("events");
    QTest::addColumn<QStringList>("expected");
    // An empty logLine skips the log check for that row.
    QTest::addColumn<QString>("logLine");

    const QString me = AppStateFixture::userId;
    // The optimistic row is found by client_message_id even though the sender id is upper-cased,
    // and it takes the real id m9.
    QTest::newRow("echo by client id, sender in other letter case")
        << true << QStringList{u"me|temp-1|Hello"_s}
        << QJsonArray{messageEvent(u"Hello"_s, u"user"_s,
                            mine(me.toUpper(), {{u"message_id"_s, u"m9"_s}, {u"client_message_id"_s, u"temp-1"_s}}))}
        << QStringList{u"me|m9|Hello"_s} << u"🔄 Replaced temp ID temp-1 with real ID m9 using client_message_id"_s;
    // With no client id the echo is matched by text; of two optimistic rows with that text only
    // the later one, temp-2, is updated.
    QTest::newRow("echo by text takes the most recent optimistic row")
        << true << QStringList{u"me|temp-1|Hi"_s, u"me|temp-2|Hi"_s}
        << QJsonArray{messageEvent(u"Hi"_s, u"user"_s, mine(me, {{u"message_id"_s, u"m9"_s}}))}
        << QStringList{u"me|temp-1|Hi"_s, u"me|m9|Hi"_s}
        << u"🔄 Replaced temp ID temp-2 with real ID m9 using content fallback"_s;
    // With nobody signed in, the echo is not treated as the user's own: it is appended as another
    // party's typed row carrying temp-1 as its id.
    QTest::newRow("signed out: an echo is nobody's, and is appended typed")
        << false << QStringList{u"me|temp-1|Hello"_s}
        << QJsonArray{messageEvent(u"Hello"_s, u"user"_s, mine(me, {{u"client_message_id"_s, u"temp-1"_s}}))}
        << QStringList{u"me|temp-1|Hello"_s, u"other|temp-1|Hello|typing"_s} << QString();
    // A second event under the same message_id rewrites the existing row, so one row remains, and
    // that row is no longer shown as typing.
    QTest::newRow("agent text again under its id replaces the row")
        << true << QStringList{}
        << QJsonArray{messageEvent(u"Part"_s, u"assistant"_s, agent({{u"message_id"_s, u"a1"_s}})),
                      messageEvent(u"Part two"_s, u"assistant"_s, agent({{u"message_id"_s, u"a1"_s}}))}
        << QStringList{u"other|a1|Part two"_s} << u"🔁 Updated existing message bubble for messageId a1"_s;
    // The events are 4900 ms apart, inside the 5 s window, so the second is dropped; the next row
    // shows that exactly 5000 ms already counts as a new message.
    QTest::newRow("same agent text without ids within 5 s is skipped")
        << true << QStringList{}
        << QJsonArray{messageEvent(u"Done"_s, u"assistant"_s, agent()), messageEvent(u"Done"_s, u"assistant"_s, agent(), 4900)}
        << QStringList{u"other|-|Done|typing"_s} << u"⏭️ Skipping duplicate message (already exists)"_s;
    QTest::newRow("same agent text after 5 s is a new message")
        << true << QStringList{}
        << QJsonArray{messageEvent(u"Done"_s, u"assistant"_s, agent()), messageEvent(u"Done"_s, u"assistant"_s, agent(), 5000)}
        << QStringList{u"other|-|Done|typing"_s, u"other|-|Done|typing"_s} << QString();
    // Distinct message ids override the text match, so both copies are kept.
    QTest::newRow("same agent text under different ids: both kept")
        << true << QStringList{}
        << QJsonArray{messageEvent(u"Ok"_s, u"assistant"_s, agent({{u"message_id"_s, u"a1"_s}})),
                      messageEvent(u"Ok"_s, u"assistant"_s, agent({{u"message_id"_s, u"a2"_s}}))}
        << QStringList{u"other|a1|Ok|typing"_s, u"other|a2|Ok|typing"_s} << QString();
    // Without ids, the second user event matches the first row by content and replaces it, leaving
    // one row.
    QTest::newRow("user text twice without ids: the copy takes over")
        << true << QStringList{}
        << QJsonArray{messageEvent(u"Hi"_s, u"user"_s, mine(me)), messageEvent(u"Hi"_s, u"user"_s, mine(me))}
        << QStringList{u"me|-|Hi"_s} << u"using content fallback"_s;
    QTest::newRow("user text twice under different ids: both kept")
        << true << QStringList{}
        << QJsonArray{messageEvent(u"Hi"_s, u"user"_s, mine(me, {{u"message_id"_s, u"m1"_s}})),
                      messageEvent(u"Hi"_s, u"user"_s, mine(me, {{u"message_id"_s, u"m2"_s}}))}
        << QStringList{u"me|m1|Hi"_s, u"me|m2|Hi"_s} << QString();
    // Content that is only whitespace counts as empty.
    QTest::newRow("empty content adds nothing")
        << true << QStringList{} << QJsonArray{messageEvent(u" \n "_s, u"assistant"_s, agent())} << QStringList{}
        << u"Skipping empty message content for role: assistant"_s;
    // A user-role message from a different user_id is shown as another party's typed row.
    QTest::newRow("another member is shown being typed")
        << true << QStringList{} << QJsonArray{messageEvent(u"Hey"_s, u"user"_s, mine(u"bob"_s))}
        << QStringList{u"other|-|Hey|typing"_s} << u"📊 Final message count after SSE event: 1"_s;
    // The seeded row and the event share the same clock time, which is inside the 5 s window, so
    // the event is dropped as a duplicate on text alone.
    QTest::newRow("no metadata: matched by text only")
        << true << QStringList{u"other|-|Same"_s}
        << QJsonArray{messageEvent(u"Same"_s, u"assistant"_s)} << QStringList{u"other|-|Same"_s}
        << u"⏭️ Skipping duplicate message (already exists)"_s;
}

void AppStateMessageMergeTests::merges()
{
    QFETCH(bool, signedIn);
    QFETCH(QStringList, rows);
    QFETCH(QJsonArray, events);
    QFETCH(QStringList, expected);
    QFETCH(QString, logLine);

    // The fixture's clock is shared by every row and test, so it is restored after the events.
    const QDateTime start = m_fixture.now;
    const std::unique_ptr<AppState> store = m_fixture.makeStore();
    if (!signedIn)
        store->setCurrentUser(std::nullopt);
    store->setActiveChat(chatId);
    QList<ChatBubbleDataPtr> initial;
    for (const QString &shape : rows)
        initial.append(rowFrom(shape, start));
    // The rows are seeded before LogCapture starts, so only log lines caused by the events are
    // searched.
    store->setMessages(initial, chatId);

    LogCapture log;
    for (const QJsonValue &value : events) {
        const QJsonObject object = value.toObject();
        // afterMs adds up across events; each value moves the clock from where the previous event
        // left it.
        m_fixture.now = m_fixture.now.addMSecs(object.value(u"afterMs"_s).toInt());
        const std::optional<QJsonObject> metadata =
            object.contains(u"metadata"_s) ? std::optional<QJsonObject>(object.value(u"metadata"_s).toObject())
                                           : std::nullopt;
        store->handleChatSSEEvent(ChatSSEEvent::messageReceived(chatId, object.value(u"content"_s).toString(),
                                                                object.value(u"role"_s).toString(), metadata,
                                                                std::nullopt));
    }
    m_fixture.now = start;

    QStringList actual;
    for (const ChatBubbleDataPtr &row : store->chatMessages()->rows())
        actual.append(shapeOf(*row));
    QCOMPARE(actual, expected);
    // After any merge, the cache and the visible transcript must hold the same row objects.
    QCOMPARE(store->cachedMessages(chatId), store->chatMessages()->rows());
    if (!logLine.isEmpty())
        QVERIFY2(!log.linesContaining(logLine).isEmpty(), qPrintable(log.lines().join(u'\n')));
}

void AppStateMessageMergeTests::echoKeepsTheOptimisticRowObject()
{
    const std::unique_ptr<AppState> store = m_fixture.makeStore();
    store->setActiveChat(chatId);
    const ChatBubbleDataPtr optimistic = rowFrom(u"me|temp-7|Look"_s, m_fixture.now);
    // A preceding agent row puts the optimistic row second, so the echo must be matched by id and
    // not by position.
    store->appendMessage(rowFrom(u"other|a1|Before"_s, m_fixture.now), chatId);
    store->appendMessage(optimistic, chatId);

    QJsonObject metadata = mine(AppStateFixture::userId, {{u"message_id"_s, u"m7"_s}, {u"client_message_id"_s, u"temp-7"_s}});
    // The echo also carries an image attachment, which must end up on the existing row.
    store->handleChatSSEEvent(ChatSSEEvent::messageReceived(
        chatId, u"Look"_s, u"user"_s, metadata,
        QList<ImageAttachment>{ImageAttachment(u"d1"_s, u"https://x/1.png"_s, u"image"_s, std::nullopt)}));

    QCOMPARE(store->chatMessages()->size(), 2);
    // The same object, updated in place rather than swapped for a new one.
    QCOMPARE(store->chatMessages()->rows().at(1), optimistic);
    QCOMPARE(optimistic->messageId(), std::optional<QString>(u"m7"_s));
    QVERIFY(optimistic->imageAttachments());
    QCOMPARE(optimistic->imageAttachments()->size(), 1);

    // Its new id now answers later copies by id.
    store->handleChatSSEEvent(ChatSSEEvent::messageReceived(chatId, u"Look again"_s, u"user"_s,
                                                            mine(AppStateFixture::userId, {{u"message_id"_s, u"m7"_s}}),
                                                            std::nullopt));
    // A later event under m7 with different text rewrites that row instead of adding one.
    QCOMPARE(store->chatMessages()->size(), 2);
    QCOMPARE(optimistic->message(), u"Look again"_s);
}

// The backend knows a picture by its storage id; the name the user picked
// stays through the echo and a reloaded history.
void AppStateMessageMergeTests::picturesKeepTheUsersFileNames()
{
    const std::unique_ptr<AppState> store = m_fixture.makeStore();
    store->setActiveChat(chatId);
    const ChatBubbleDataPtr sent = rowFrom(u"me|temp-3|Look"_s, m_fixture.now);
    const ImageAttachment stored(u"d1"_s, u"https://x/d1.png"_s, u"image"_s, std::nullopt);
    // The user's row holds a name that the storage-id-only attachment in the echo lacks.
    sent->setImageAttachments(QList<ImageAttachment>{stored.withFileName(u"holiday.png"_s)});
    store->appendMessage(sent, chatId);

    store->handleChatSSEEvent(ChatSSEEvent::messageReceived(
        chatId, u"Look"_s, u"user"_s,
        mine(AppStateFixture::userId, {{u"message_id"_s, u"m3"_s}, {u"client_message_id"_s, u"temp-3"_s}}),
        QList<ImageAttachment>{stored, ImageAttachment(u"d2"_s, u"https://x/d2.png"_s, u"image"_s, std::nullopt)}));
    // The echo brings two attachments: d1 regains "holiday.png" by its storage id, while d2,
    // unknown to the sent row, gets no name.
    QCOMPARE(sent->imageAttachments()->size(), 2);
    QCOMPARE(sent->imageAttachments()->at(0).fileName(), std::optional<QString>(u"holiday.png"_s));
    QVERIFY(!sent->imageAttachments()->at(1).fileName());

    const ChatBubbleDataPtr reloaded = rowFrom(u"me|m3|Look"_s, m_fixture.now);
    reloaded->setImageAttachments(QList<ImageAttachment>{stored});
    // The reloaded row arrives without a file name; the check below shows that the name is written
    // onto the reloaded object itself.
    store->replaceMessages({reloaded}, chatId);
    QCOMPARE(store->chatMessages()->rows(), QList<ChatBubbleDataPtr>{reloaded});
    QCOMPARE(reloaded->imageAttachments()->at(0).fileName(), std::optional<QString>(u"holiday.png"_s));
}

// A row taken out answers no lookup, and the rows after it still do.
void AppStateMessageMergeTests::removedRowLeavesTheLookups()
{
    const std::unique_ptr<AppState> store = m_fixture.makeStore();
    store->setActiveChat(chatId);
    const ChatBubbleDataPtr failed = rowFrom(u"me|temp-1|Hello"_s, m_fixture.now);
    const ChatBubbleDataPtr resent = rowFrom(u"me|temp-2|Hello"_s, m_fixture.now);
    const ChatBubbleDataPtr answer = rowFrom(u"other|a1|Hi"_s, m_fixture.now);
    for (const ChatBubbleDataPtr &row : {failed, resent, answer})
        store->appendMessage(row, chatId);
    ChatTranscript *transcript = store->chatMessages();
    // rowRemoved carries the removed row's index as its first argument.
    QSignalSpy removed(transcript, &ChatTranscript::rowRemoved);

    QVERIFY(store->removeMessage(failed));
    QCOMPARE(removed.size(), 1);
    // failed was the first appended row, hence index 0.
    QCOMPARE(removed.first().first().toLongLong(), 0);
    // A second removal of the same row finds nothing and returns false.
    QVERIFY(!store->removeMessage(failed));
    QCOMPARE(transcript->rows(), (QList<ChatBubbleDataPtr>{resent, answer}));
    QCOMPARE(store->cachedMessages(chatId), transcript->rows());
    QVERIFY(!transcript->firstWithMessageId(u"temp-1"_s));
    QCOMPARE(transcript->firstWithMessageId(u"a1"_s), answer);
    // resent is now the user's only row with this text still awaiting its echo.
    QCOMPARE(transcript->lastAwaitingEcho(u"Hello"_s, AppStateFixture::userId), resent);
    // A changed id is followed at the row's new place.
    resent->setMessageId(u"m2"_s);
    QCOMPARE(transcript->firstWithMessageId(u"m2"_s), resent);
    // After its id changes, no row with this text is reported as awaiting an echo.
    QVERIFY(!transcript->lastAwaitingEcho(u"Hello"_s, AppStateFixture::userId));
}

void AppStateMessageMergeTests::messagesOfOtherChatsOnlyReachTheirCache()
{
    const std::unique_ptr<AppState> store = m_fixture.makeStore();
    store->setActiveChat(chatId);
    // This event targets a chat other than the active one.
    store->handleChatSSEEvent(
        ChatSSEEvent::messageReceived(u"elsewhere"_s, u"psst"_s, u"assistant"_s, agent(), std::nullopt));
    QVERIFY(store->chatMessages()->isEmpty());
    QCOMPARE(store->cachedMessages(u"elsewhere"_s).size(), 1);
    // Receiving a message for a chat also adds it to the tracked chats.
    QVERIFY(store->trackedChatIds().contains(u"elsewhere"_s));

    // Activating the chat shows the row that was cached for it.
    store->setActiveChat(u"elsewhere"_s);
    QCOMPARE(store->chatMessages()->size(), 1);
    QCOMPARE(store->chatMessages()->rows().first()->message(), u"psst"_s);
}

QTEST_MAIN(AppStateMessageMergeTests)
#include "AppStateMessageMergeTests.moc"
