#include "AppStateFixture.h"
#include "LogCapture.h"
#include "ManualTimers.h"

#include "API/Backend/SSE/ChatSSEEvent.h"
#include "AppState/AppState.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString chat(int n)
{
    return u"c%1"_s.arg(n, 2, 10, QLatin1Char('0'));
}

ChatSSEEvent toolUse(const QString &chatId, const QString &id)
{
    return ChatSSEEvent::toolUse(chatId, u"e-"_s + id, id, u"search"_s, QJsonObject{{u"q"_s, u"x"_s}}, u"Looking"_s);
}

ChatSSEEvent processing(const QString &chatId, const QString &status)
{
    return ChatSSEEvent::processingStatus(chatId, status, QString());
}

ChatSSEEvent otherMemberMessage(const QString &chatId)
{
    return ChatSSEEvent::messageReceived(chatId, u"hello"_s, u"user"_s, QJsonObject{{u"user_id"_s, u"bob"_s}},
                                         std::nullopt);
}

} // namespace

class AppStateChatsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void trackingKeepsTwelveChatsAndTheActiveOneFirst();
    void processingChatsStayTopicsBeyondTheCap();
    void activationFollowsItsSource();
    void rowsShownWithoutAChatJoinTheNextActivatedChat();
    void selectedChatIdActivatesAfterTheAssignment();
    void toolStepsAndResults();
    void othersSpeakingCollapsesToolSteps();
    void expandedStepsPersist();
    void processingFollowsTheChatOnScreen();
    void watchdogClearsStaleProcessing_data();
    void watchdogClearsStaleProcessing();

private:
    AppStateFixture m_fixture;
    std::unique_ptr<AppState> m_store;
};

void AppStateChatsTests::initTestCase()
{
    QVERIFY(m_fixture.start());
}

void AppStateChatsTests::init()
{
    QSettings().clear();
    m_store = m_fixture.makeStore();
}

void AppStateChatsTests::trackingKeepsTwelveChatsAndTheActiveOneFirst()
{
    AppState &store = *m_store;
    store.setActiveChat(chat(0));
    for (int n = 1; n < 12; ++n)
        store.registerKnownChat(chat(n));
    QTRY_COMPARE(store.trackedChatIds().size(), 12);
    QCOMPARE(store.trackedChatIds().first(), chat(0));

    // A 13th chat tracked without being opened drops the one after the active chat.
    store.registerKnownChat(chat(12));
    QTRY_COMPARE(store.trackedChatIds().last(), chat(12));
    QCOMPARE(store.trackedChatIds().size(), 12);
    QCOMPARE(store.trackedChatIds().first(), chat(0));
    QVERIFY(!store.trackedChatIds().contains(chat(1)));

    // Opening a new chat puts it first and drops the previously active one.
    store.setActiveChat(u"fresh"_s);
    QCOMPARE(store.trackedChatIds().size(), 12);
    QCOMPARE(store.trackedChatIds().first(), u"fresh"_s);
    QVERIFY(!store.trackedChatIds().contains(chat(0)));

    // Re-tracking a known chat changes nothing; blanks are ignored.
    const QStringList before = store.trackedChatIds();
    store.registerKnownChat(chat(5));
    store.registerKnownChat(QString());
    QTest::qWait(20);
    QCOMPARE(store.trackedChatIds(), before);

    const QStringList topics = store.currentTopics();
    QCOMPARE(topics.size(), 13);
    QVERIFY(topics.contains(u"user"_s));
    QVERIFY(topics.contains(u"chat:fresh"_s));
}

void AppStateChatsTests::processingChatsStayTopicsBeyondTheCap()
{
    AppState &store = *m_store;
    store.handleChatSSEEvent(processing(u"busy"_s, u"started"_s));
    store.setActiveChat(u"a"_s);
    for (int n = 0; n < 11; ++n)
        store.registerKnownChat(chat(n));
    QTRY_VERIFY(!store.trackedChatIds().contains(u"busy"_s));
    QVERIFY(store.currentTopics().contains(u"chat:busy"_s));
    QCOMPARE(store.currentTopics().size(), 14);

    // Its "completed" removes the status silently.
    store.handleChatSSEEvent(processing(u"busy"_s, u"completed"_s));
    QVERIFY(!store.processingStatusByChatId().contains(u"busy"_s));
    QVERIFY(!store.isProcessing());
}

void AppStateChatsTests::activationFollowsItsSource()
{
    AppState &store = *m_store;
    store.setSelectedChatId(u"a"_s);
    QTRY_COMPARE(store.activeChatId(), std::optional<QString>(u"a"_s));

    // A manual clear does not close a chat opened through the selection...
    store.clearActiveChat();
    QCOMPARE(store.activeChatId(), std::optional<QString>(u"a"_s));
    // ...blank ids count as empty under the same rule...
    store.setActiveChat(u"  \n"_s, AppState::ActiveChatSource::manual);
    QCOMPARE(store.activeChatId(), std::optional<QString>(u"a"_s));
    // ...and clearing the selection does.
    store.setSelectedChatId(QString());
    QTRY_VERIFY(!store.activeChatId());
    QCOMPARE(store.chatMessages(), nullptr);

    // Ids are trimmed; a chat without rows shows an empty transcript, not none.
    store.setActiveChat(u"  b "_s);
    QCOMPARE(store.activeChatId(), std::optional<QString>(u"b"_s));
    QVERIFY(store.chatMessages());
    QVERIFY(store.chatMessages()->isEmpty());
}

void AppStateChatsTests::rowsShownWithoutAChatJoinTheNextActivatedChat()
{
    AppState &store = *m_store;
    const ChatBubbleDataPtr optimistic = std::make_shared<ChatBubbleData>(
        u"temp-1"_s, u"hi"_s, true, m_fixture.now, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        AppStateFixture::userId, std::nullopt);
    store.setChatMessages(QList<ChatBubbleDataPtr>{optimistic});
    store.setActiveChat(u"new-chat"_s);
    QCOMPARE(store.cachedMessages(u"new-chat"_s), QList<ChatBubbleDataPtr>{optimistic});
    QCOMPARE(store.chatMessages()->rows(), QList<ChatBubbleDataPtr>{optimistic});

    // A chat that already has rows keeps its own.
    store.setActiveChat(std::nullopt);
    store.setChatMessages(QList<ChatBubbleDataPtr>{});
    store.setActiveChat(u"new-chat"_s);
    QCOMPARE(store.chatMessages()->rows(), QList<ChatBubbleDataPtr>{optimistic});
}

void AppStateChatsTests::selectedChatIdActivatesAfterTheAssignment()
{
    AppState &store = *m_store;
    QSignalSpy shown(&store, &AppState::chatMessagesChanged);
    store.setSelectedChatId(u"x"_s);
    QVERIFY(!store.activeChatId());
    QTRY_COMPARE(store.activeChatId(), std::optional<QString>(u"x"_s));

    // The same value again does nothing.
    shown.clear();
    store.setSelectedChatId(u"x"_s);
    QTest::qWait(20);
    QCOMPARE(shown.count(), 0);
}

void AppStateChatsTests::toolStepsAndResults()
{
    AppState &store = *m_store;
    store.setActiveChat(u"a"_s);
    LogCapture log;
    store.handleChatSSEEvent(toolUse(u"a"_s, u"t1"_s));
    // A step's description may quote the user's content: its length at info, the text at debug.
    QVERIFY(log.messages(Logger::Level::Info, Logger::Category::Chat)
                .contains(u"🔧 Tool use event received - tool: search, id: t1, description: 7 chars"_s));
    QVERIFY(log.messages(Logger::Level::Info, Logger::Category::Chat).filter(u"Looking"_s).isEmpty());
    QCOMPARE(log.count(Logger::Level::Debug, Logger::Category::Chat, u"🔧 Tool use description: Looking"_s), 1);
    store.handleChatSSEEvent(toolUse(u"a"_s, u"t1"_s));
    store.handleChatSSEEvent(toolUse(u"b"_s, u"t2"_s));

    // Same id twice gives two steps; the other chat's step lands only in its cache.
    QCOMPARE(store.chatEventItems().size(), 2);
    ToolUseDisplay *const first = store.chatEventItems().at(0).asToolUse();
    QVERIFY(first);
    QVERIFY(first->isExpanded());
    QCOMPARE(first->status(), ToolExecutionStatus::pending);
    QCOMPARE(store.cachedEventItems(u"b"_s).size(), 1);
    QVERIFY(store.expandedToolThinking().contains(u"t1"_s));

    // "failure" fails the first step of that id; any other status completes it.
    store.handleChatSSEEvent(ChatSSEEvent::toolResult(u"a"_s, u"e"_s, u"r1"_s, u"t1"_s, u"boom"_s, u"failure"_s));
    QCOMPARE(first->status(), ToolExecutionStatus::failed);
    QCOMPARE(store.chatEventItems().at(1).asToolUse()->status(), ToolExecutionStatus::pending);
    QVERIFY(!store.chatEventItems().at(2).asToolResult()->isSuccess());

    store.handleChatSSEEvent(ChatSSEEvent::toolResult(u"b"_s, u"e"_s, u"r2"_s, u"t2"_s, u"ok"_s, QString()));
    QCOMPARE(store.cachedEventItems(u"b"_s).at(0).asToolUse()->status(), ToolExecutionStatus::completed);
    QVERIFY(store.cachedEventItems(u"b"_s).at(1).asToolResult()->isSuccess());

    // A result for an unknown step is still kept.
    store.handleChatSSEEvent(ChatSSEEvent::toolResult(u"a"_s, u"e"_s, u"r3"_s, u"nope"_s, u""_s, u"ok"_s));
    QCOMPARE(store.chatEventItems().size(), 4);
}

void AppStateChatsTests::othersSpeakingCollapsesToolSteps()
{
    AppState &store = *m_store;
    store.setActiveChat(u"a"_s);
    store.handleChatSSEEvent(toolUse(u"a"_s, u"t1"_s));
    store.handleChatSSEEvent(toolUse(u"a"_s, u"t2"_s));
    store.chatEventItems().at(1).asToolUse()->setIsExpanded(false);
    store.handleChatSSEEvent(toolUse(u"b"_s, u"t3"_s));

    store.handleChatSSEEvent(otherMemberMessage(u"a"_s));
    QVERIFY(!store.chatEventItems().at(0).asToolUse()->isExpanded());
    // Every step id of that chat leaves the set, expanded or not; other chats keep theirs.
    QCOMPARE(store.expandedToolThinking(), QSet<QString>{u"t3"_s});

    // The user's own message collapses nothing.
    store.handleChatSSEEvent(toolUse(u"b"_s, u"t4"_s));
    store.handleChatSSEEvent(ChatSSEEvent::messageReceived(
        u"b"_s, u"mine"_s, u"user"_s, QJsonObject{{u"user_id"_s, AppStateFixture::userId}}, std::nullopt));
    QVERIFY(store.cachedEventItems(u"b"_s).at(1).asToolUse()->isExpanded());
}

void AppStateChatsTests::expandedStepsPersist()
{
    m_store->handleChatSSEEvent(toolUse(u"a"_s, u"t1"_s));
    QCOMPARE(QSettings().value(AppState::expandedToolThinkingDefaultsKey).toStringList(), QStringList{u"t1"_s});

    QSettings().setValue(AppState::expandedToolThinkingDefaultsKey, QStringList{u"x"_s, u"y"_s});
    QCOMPARE(m_fixture.makeStore()->expandedToolThinking(), (QSet<QString>{u"x"_s, u"y"_s}));

    // A value of another kind is ignored.
    QSettings().setValue(AppState::expandedToolThinkingDefaultsKey, 42);
    QVERIFY(m_fixture.makeStore()->expandedToolThinking().isEmpty());
}

void AppStateChatsTests::processingFollowsTheChatOnScreen()
{
    AppState &store = *m_store;
    store.setActiveChat(u"a"_s);

    // Another chat's "started" is only remembered...
    store.handleChatSSEEvent(processing(u"b"_s, u"started"_s));
    QVERIFY(!store.isProcessing());
    // ...and applied when that chat is opened.
    store.setActiveChat(u"b"_s);
    QVERIFY(store.isProcessing());
    // Opening another chat stops it; "b" keeps its status for later.
    store.setActiveChat(u"a"_s);
    QVERIFY(!store.isProcessing());
    QCOMPARE(store.processingStatusByChatId().value(u"b"_s), u"started"_s);

    // An agent message for the chat on screen starts processing; for another chat it does not.
    store.handleChatSSEEvent(ChatSSEEvent::messageReceived(u"c"_s, u"hi"_s, u"assistant"_s, std::nullopt, std::nullopt));
    QVERIFY(!store.isProcessing());
    store.handleChatSSEEvent(ChatSSEEvent::messageReceived(u"a"_s, u"hi"_s, u"assistant"_s, std::nullopt, std::nullopt));
    QVERIFY(store.isProcessing());

    store.handleChatSSEEvent(processing(u"a"_s, u"completed"_s));
    QVERIFY(!store.isProcessing());
    QVERIFY(!store.processingStatusByChatId().contains(u"a"_s));
    // "completed" while idle stays idle.
    store.handleChatSSEEvent(processing(u"a"_s, u"completed"_s));
    QVERIFY(!store.isProcessing());
}

void AppStateChatsTests::watchdogClearsStaleProcessing_data()
{
    QTest::addColumn<int>("elapsedSeconds");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("179 s: still working") << 179 << false;
    QTest::newRow("180 s: stale") << 180 << true;
    QTest::newRow("an hour: stale") << 3600 << true;
}

void AppStateChatsTests::watchdogClearsStaleProcessing()
{
    QFETCH(int, elapsedSeconds);
    QFETCH(bool, cleared);

    ManualTimers timers;
    AppState::Services services;
    services.timers = timers.factory();
    const std::unique_ptr<AppState> store = m_fixture.makeStore(services);
    LogCapture log;
    const QDateTime start = m_fixture.now;
    store->setActiveChat(u"a"_s);
    store->handleChatSSEEvent(processing(u"a"_s, u"started"_s));
    QVERIFY(store->isProcessing());

    // A second "started" does not restart the watchdog or the start time.
    m_fixture.now = start.addSecs(60);
    timers.advance(std::chrono::seconds(60));
    store->handleChatSSEEvent(processing(u"a"_s, u"started"_s));
    QCOMPARE(store->processingStartTime(), std::optional<QDateTime>(start));

    // The watchdog wakes at 180 s after the first "started" and reads the
    // clock: a clock that says less (the machine slept less than the timer
    // thought) keeps the work on.
    m_fixture.now = start.addSecs(elapsedSeconds);
    timers.advance(std::chrono::seconds(120));
    QCOMPARE(store->isProcessing(), !cleared);
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::System,
                       u"Processing watchdog timeout - clearing stale state"_s),
             cleared ? 1 : 0);
    QCOMPARE(store->processingStatusByChatId().contains(u"a"_s), !cleared);

    // Woken early, it waits for the rest and then clears.
    if (!cleared) {
        m_fixture.now = start.addSecs(180);
        timers.advance(std::chrono::seconds(1));
        QVERIFY(!store->isProcessing());
    }
    m_fixture.now = start;
}

QTEST_MAIN(AppStateChatsTests)
#include "AppStateChatsTests.moc"
