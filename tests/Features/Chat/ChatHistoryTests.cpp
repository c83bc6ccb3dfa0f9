/*
 * Checks how stored chat events become bubble rows and tool steps, how their times and senders are
 * read, and how rows fetched for a chat merge with rows still waiting to be confirmed. The helpers
 * turn compact JSON or shape strings into ChatMessage lists and ChatBubbleData rows, and texts()
 * flattens rows back into strings that QCOMPARE can check. The data-driven slots call
 * ChatHistoryLoader and ChatSender statics directly. The later slots run a ChatHistoryLoader
 * against the fixture's fake backend and store, then wait on fetchFinished before reading the
 * cached rows. initTestCase must start the fixture before any slot that uses the store.
 */
#include "AppStateFixture.h"

#include "AppState/AppState.h"
#include "AppState/ChatSender.h"
#include "AppState/ToolUseDisplay.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/ChatHistoryLoader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Fixed reference moment: row() offsets each shape's minutes from it, and eventTimes expects it
// back whenever the second event's time cannot be read.
const QDateTime base(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);

QList<ChatMessage> events(const QByteArray &json)
{
    QList<ChatMessage> list;
    // Unparsable JSON yields an empty array, so events() then returns an empty list instead of
    // failing.
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &value : array) {
        QJsonObject object = value.toObject();
        // Every event gets the same message_id and chat_id, so no case here depends on ids being
        // distinct.
        object.insert(QStringLiteral("message_id"), QStringLiteral("m"));
        object.insert(QStringLiteral("chat_id"), QStringLiteral("c1"));
        list.append(ChatMessage::fromJson(object));
    }
    return list;
}

std::optional<QString> optionalText(const QString &text)
{
    // An empty data column stands for an absent value, so sender and user cases can use "" for
    // nullopt.
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// "temp-1:hi@5:me" — message id (or "-"), text, minute after `base`, and
// "me" for the user's own row.
ChatBubbleDataPtr row(const QString &shape)
{
    // "temp-1:hi@5:me" splits into ["temp-1", "hi@5", "me"], then "hi@5" into text "hi" and minute
    // 5; each shape needs at least one ':' and one '@'.
    const QStringList parts = shape.split(QLatin1Char(':'));
    const QStringList textAndTime = parts.at(1).split(QLatin1Char('@'));
    // A "-" id yields a row without an id, like one fetched from the server; any other id marks an
    // unconfirmed local row.
    const std::optional<QString> id = parts.at(0) == QLatin1String("-") ? std::nullopt : std::optional(parts.at(0));
    // parts.value(2) is empty when there is no third part, so "-:b@2" is not the user's; "hi@5"
    // gets the timestamp base + 300 s, which is 10:05 UTC.
    return std::make_shared<ChatBubbleData>(id, textAndTime.at(0), parts.value(2) == QLatin1String("me"),
                                            base.addSecs(60 * textAndTime.at(1).toInt()), false, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

QList<ChatBubbleDataPtr> rows(const QStringList &shapes)
{
    QList<ChatBubbleDataPtr> list;
    for (const QString &shape : shapes)
        list.append(row(shape));
    return list;
}

QStringList texts(const QList<ChatBubbleDataPtr> &list)
{
    QStringList result;
    for (const ChatBubbleDataPtr &r : list)
        result.append(r->message() + (r->isFromUser() ? QStringLiteral("/me") : QString()));
    return result;
}

} // namespace

class ChatHistoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fixture is started once for every slot; if it fails to start, the whole run stops here.
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void sender_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("mine");
        QTest::newRow("same") << "user-1" << "user-1" << true;
        // Sender ids match regardless of case, and an absent id on either side never counts as the
        // current user.
        QTest::newRow("case differs") << "USER-1" << "user-1" << true;
        QTest::newRow("other") << "user-2" << "user-1" << false;
        QTest::newRow("no sender") << "" << "user-1" << false;
        QTest::newRow("no current user") << "user-1" << "" << false;
        QTest::newRow("both absent") << "" << "" << false;
    }
    void sender()
    {
        QFETCH(QString, sender);
        QFETCH(QString, current);
        QFETCH(bool, mine);
        QCOMPARE(ChatSender::isCurrentUser(optionalText(sender), optionalText(current)), mine);
    }

    void convert_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("currentUser");
        QTest::addColumn<QStringList>("expectedRows");
        QTest::addColumn<QStringList>("expectedTools");

        // An event without event_type still becomes a text row, and "USER-1" matches the current
        // user "user-1".
        QTest::newRow("message without type, mine ignoring case")
            << QByteArray(R"([{"content":"hi","sender_id":"USER-1"},{"content":"yo","sender_id":"bot"}])")
            << "user-1" << QStringList{"hi/me", "yo"} << QStringList{};
        QTest::newRow("absent ids never count as mine")
            << QByteArray(R"([{"content":"hi"}])") << "" << QStringList{"hi"} << QStringList{};
        // A tool_use without tool_use_id takes its event_id; one with an empty description yields
        // no step; tool_result and unknown types add nothing; only t1 is expanded because
        // convert() receives {"t1"}.
        QTest::newRow("tool ids fall back to event id; results and bare steps skipped")
            << QByteArray(R"([{"event_type":"tool_use","tool_use_id":"t1","description":"Search"},)"
                          R"({"event_type":"tool_use","event_id":"e2","description":"Read"},)"
                          R"({"event_type":"tool_use","tool_use_id":"t3","description":""},)"
                          R"({"event_type":"tool_result","tool_use_id":"t1"},)"
                          R"({"event_type":"mystery","content":"x"}])")
            << "user-1" << QStringList{} << QStringList{"t1:expanded", "e2"};
    }
    void convert()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, currentUser);
        QFETCH(QStringList, expectedRows);
        QFETCH(QStringList, expectedTools);

        // The third argument lists the tool ids to show expanded, which is why "t1" gets the
        // ":expanded" suffix.
        const auto result = ChatHistoryLoader::convert(events(json), optionalText(currentUser), {QStringLiteral("t1")});
        QCOMPARE(texts(result.rows), expectedRows);
        for (const ChatBubbleDataPtr &r : result.rows) {
            // Converted rows carry no message id even though events() gives each event "m", yet
            // each row keeps the ChatMessage it came from.
            QVERIFY(!r->messageId());
            QVERIFY(r->originalChatMessage());
        }
        QStringList tools;
        for (const ChatEventItem &item : result.toolSteps) {
            const ToolUseDisplay *step = item.asToolUse();
            QVERIFY(step);
            // Every converted tool step starts pending, whatever later events in the history say.
            QCOMPARE(step->status(), ToolExecutionStatus::pending);
            tools.append(step->id() + (step->isExpanded() ? QStringLiteral(":expanded") : QString()));
        }
        QCOMPARE(tools, expectedTools);
    }

    void eventTimes_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime moment(QDate(2026, 11, 30), QTime(8, 15, 30), Qt::UTC);
        QTest::newRow("fraction, Z") << "2026-11-30T08:15:30.250Z" << moment.addMSecs(250);
        QTest::newRow("no fraction, Z") << "2026-11-30T08:15:30Z" << moment;
        QTest::newRow("no fraction, +00:00") << "2026-11-30T08:15:30+00:00" << moment;
        // A blank in place of 'T' and six fraction digits still parse; the extra microsecond falls
        // below the millisecond comparison at the end of eventTimes.
        QTest::newRow("microseconds, +00:00") << "2026-11-30 08:15:30.000001+00:00" << moment;
        // Unreadable or absent: the time of the event before, never "now".
        QTest::newRow("unreadable") << "yesterday-ish" << base;
        QTest::newRow("absent") << "" << base;
    }
    void eventTimes()
    {
        QFETCH(QString, createdAt);
        QFETCH(QDateTime, expected);
        // Only the second event's time varies; the first always carries base, which is the
        // fallback that the unreadable and absent cases expect.
        QJsonObject second{{QStringLiteral("content"), QStringLiteral("b")}};
        if (!createdAt.isEmpty())
            second.insert(QStringLiteral("created_at"), createdAt);
        const QJsonArray array{QJsonObject{{QStringLiteral("content"), QStringLiteral("a")},
                                           {QStringLiteral("created_at"), base.toString(Qt::ISODate)}},
                               second};
        const auto result = ChatHistoryLoader::convert(events(QJsonDocument(array).toJson()), std::nullopt, {});
        QCOMPARE(result.rows.size(), 2);
        // Comparing epoch milliseconds ignores how each QDateTime stores its zone.
        QCOMPARE(result.rows.at(1)->timestamp().toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    void merge_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("fetched");
        QTest::addColumn<QStringList>("expected");

        // When no stored row has an id, the result is exactly the fetched rows in their given
        // order, and the stored "old" row is dropped.
        QTest::newRow("no optimistic rows: fetched order kept")
            << QStringList{"-:old@0:me"} << QStringList{"-:b@2", "-:a@1"} << QStringList{"b", "a"};
        // The unconfirmed row at minute 3 sorts between fetched b at minute 2 and c at minute 4.
        QTest::newRow("optimistic row kept and sorted in")
            << QStringList{"temp-1:new@3:me"} << QStringList{"-:a@1:me", "-:b@2", "-:c@4"}
            << QStringList{"a/me", "b", "new/me", "c"};
        // A fetched user row whose text matches once the trailing blank is ignored replaces the
        // unconfirmed row, even though it is a minute later.
        QTest::newRow("fetched copy replaces the optimistic row")
            << QStringList{"temp-1:hello @3:me"} << QStringList{"-:hello@4:me"} << QStringList{"hello/me"};
        // A fetched row with the same text counts as a copy only when it is the user's own.
        QTest::newRow("another writer's same text is no copy")
            << QStringList{"temp-1:ok@3:me"} << QStringList{"-:ok@4"} << QStringList{"ok/me", "ok"};
        // Each fetched copy confirms only one unconfirmed row, so the second "ok" stays.
        QTest::newRow("one copy stands for one optimistic row")
            << QStringList{"temp-1:ok@3:me", "temp-2:ok@5:me"} << QStringList{"-:ok@4:me"}
            << QStringList{"ok/me", "ok/me"};
    }
    void merge()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, fetched);
        QFETCH(QStringList, expected);
        QCOMPARE(texts(ChatHistoryLoader::mergeWithOptimistic(rows(stored), rows(fetched))), expected);
    }

    // The optimistic rows come from the chat being stored, even while
    // another chat is on screen.
    void fetchMergesIntoTheFetchedChat()
    {
        auto store = m_fixture.makeStore();
        ChatConversationState state;
        // The loader reads time only through this clock, so the cooking cases depend on the
        // fixture's now.
        ChatHistoryLoader loader(*store, state, [this] { return m_fixture.now; });
        store->appendMessage(row(QStringLiteral("temp-9:pending@0:me")), QStringLiteral("c1"));
        // The unconfirmed row is stored for c1 while another chat is active, and the fetch must
        // still merge it into c1.
        store->setActiveChat(QStringLiteral("other"));

        m_fixture.backend().on("GET", QStringLiteral("/chat/c1/messages"),
                               FakeBackend::Reply::json(200, R"({"messages":[{"message_id":"m1","chat_id":"c1",)"
                                                             R"("content":"earlier","sender_id":"bot",)"
                                                             R"("created_at":"2026-12-01T09:00:00Z"}]})"));
        state.setChatId(QStringLiteral("c1"));
        QSignalSpy finished(&loader, &ChatHistoryLoader::fetchFinished);
        loader.fetchChatMessages();
        // The loading flag is set as soon as the fetch starts and cleared once it finishes.
        QVERIFY(store->isChatLoading());
        QVERIFY(finished.wait());
        // "earlier" at 09:00 sorts ahead of the unconfirmed row at 10:00.
        QCOMPARE(texts(store->cachedMessages(QStringLiteral("c1"))), (QStringList{"earlier", "pending/me"}));
        QVERIFY(!store->isChatLoading());
    }

    void cookingGuards()
    {
        auto store = m_fixture.makeStore();
        ChatConversationState state;
        ChatHistoryLoader loader(*store, state, [this] { return m_fixture.now; });
        state.setChatId(QStringLiteral("c2"));
        // While the cooking timer runs, a plain fetch sends no request but still marks the chat as
        // tracked; QTRY_VERIFY polls until that happens.
        state.startCookingTimer(std::chrono::seconds(60));
        const qsizetype before = m_fixture.backend().requestsTo(QStringLiteral("/chat/c2/messages")).size();

        loader.fetchChatMessages();
        QTRY_VERIFY(store->trackedChatIds().contains(QStringLiteral("c2")));
        QCOMPARE(m_fixture.backend().requestsTo(QStringLiteral("/chat/c2/messages")).size(), before);
        QVERIFY(!store->isChatLoading());

        // Forced while cooking: tool steps and rows are stored.
        m_fixture.backend().on("GET", QStringLiteral("/chat/c2/messages"),
                               FakeBackend::Reply::json(200, R"({"messages":[{"message_id":"m1","chat_id":"c2",)"
                                                             R"("content":"stored","sender_id":"bot"}]})"));
        QSignalSpy finished(&loader, &ChatHistoryLoader::fetchFinished);
        // Passing true forces the request despite the running timer.
        loader.fetchChatMessages(true);
        QVERIFY(finished.wait());
        QCOMPARE(texts(store->cachedMessages(QStringLiteral("c2"))), QStringList{"stored"});
    }

    void loadTimeCooking_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<bool>("cooks");
        // The row names count back from 10:00:00 UTC. Only the user's own message younger than 60
        // s turns cooking on; exactly 60 s, a future time, an unreadable time or another sender's
        // message do not.
        QTest::newRow("mine 20 s ago") << "user-1" << "2026-12-01T09:59:40.000+00:00" << true;
        QTest::newRow("exactly 60 s ago") << "user-1" << "2026-12-01T09:59:00Z" << false;
        QTest::newRow("in the future") << "user-1" << "2026-12-01T10:00:05Z" << false;
        QTest::newRow("unreadable time") << "user-1" << "not a time" << false;
        QTest::newRow("someone else's") << "bot" << "2026-12-01T09:59:40Z" << false;
    }
    void loadTimeCooking()
    {
        QFETCH(QString, sender);
        QFETCH(QString, createdAt);
        QFETCH(bool, cooks);
        auto store = m_fixture.makeStore();
        ChatConversationState state;
        ChatHistoryLoader loader(*store, state, [this] { return m_fixture.now; });
        const QJsonObject event{{QStringLiteral("message_id"), QStringLiteral("m1")},
                                {QStringLiteral("chat_id"), QStringLiteral("c3")},
                                {QStringLiteral("content"), QStringLiteral("hi")},
                                {QStringLiteral("sender_id"), sender},
                                {QStringLiteral("created_at"), createdAt}};
        const QJsonObject reply{{QStringLiteral("messages"), QJsonArray{event}}};
        m_fixture.backend().on("GET", QStringLiteral("/chat/c3/messages"),
                               FakeBackend::Reply::json(200, QJsonDocument(reply).toJson()));
        state.setChatId(QStringLiteral("c3"));
        QSignalSpy finished(&loader, &ChatHistoryLoader::fetchFinished);
        loader.fetchChatMessages();
        QVERIFY(finished.wait());
        QCOMPARE(state.showCookingMessage(), cooks);
        // The fetched message is stored whether or not cooking starts.
        QCOMPARE(store->cachedMessages(QStringLiteral("c3")).size(), 1);
    }

    void switchingChatsEndsCooking()
    {
        ChatConversationState state;
        state.setCurrentlyLoadedChatId(QStringLiteral("a"));
        state.startCookingTimer(std::chrono::seconds(60));
        // Changing the loaded chat stops the cooking timer and hides the cooking message.
        state.setCurrentlyLoadedChatId(QStringLiteral("b"));
        QVERIFY(!state.showCookingMessage());
        QVERIFY(!state.isCookingTimerActive());
    }

private:
    AppStateFixture m_fixture;
};

// The loader and store need an event loop but no GUI.
QTEST_GUILESS_MAIN(ChatHistoryTests)
#include "ChatHistoryTests.moc"
