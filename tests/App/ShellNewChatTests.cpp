/*
 * Tests the main window's New Chat command against a fake backend, running through the real chat
 * screen. Each test builds a MainWindow with a MainContentView over a store from the fixture. It
 * types into the chat screen, triggers New Chat, then checks three things: the old ChatView was
 * replaced, the store dropped the old selection and its pending reply, and the next message went
 * to the creation endpoint rather than into the old chat. The fixture and account start once per
 * run. The store and the backend's canned replies are rebuilt before each test, and the store is
 * released in cleanup before the event streams close.
 */
#include "AppStateFixture.h"
#include "SignedInAccount.h"

#include "API/Database/SupabaseService.h"
#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "App/MainContentView.h"
#include "App/MainWindow.h"
#include "AppState/AppState.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/Views/ChatInputBar.h"
#include "Features/Chat/Views/ChatView.h"

#include <QAction>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

// "New Chat" as the user meets it in the main window: whatever chat the
// chat screen showed, and whatever it was waiting for, the next message
// starts a chat of its own on a fresh screen.
namespace {

// The two ids differ only in their last character. The old chat has a canned one-message history,
// and the created chat is the id the creation endpoint answers with.
const QString oldChat = u"0b7e4c1a-5a43-4a7e-9a55-3f1f2a6c1d11"_s;
const QString createdChat = u"0b7e4c1a-5a43-4a7e-9a55-3f1f2a6c1d12"_s;

// For example, messagesPath(oldChat) gives "/chat/" + oldChat + "/messages". The same path serves
// the GET of a chat's history and the POST of a message into an existing chat.
QString messagesPath(const QString &chatId)
{
    return u"/chat/"_s + chatId + u"/messages"_s;
}

} // namespace

class ShellNewChatTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both are started once for the whole run, and every test row needs both to have
        // succeeded.
        QVERIFY(m_fixture.start());
        QVERIFY(m_account.start());
    }

    void init()
    {
        FakeBackend &backend = m_fixture.backend();
        // Recorded requests are cleared so that request counts in each data row start from zero.
        backend.clearRequests();
        // The event stream sends only a comment line, so the connection stays open without
        // delivering any event.
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        // The old chat's history has a single row. Its content is checked at the end to show the
        // old chat's cache survived New Chat.
        backend.on("GET", messagesPath(oldChat),
                   FakeBackend::Reply::json(200, R"({"messages":[{"message_id":"m1","chat_id":"c",)"
                                                 R"("content":"The old conversation","sender_id":"bot",)"
                                                 R"("created_at":"2026-12-01T09:00:00Z"}]})"));
        // Posting into the old chat succeeds. The test counts these posts to prove that a message
        // typed after New Chat never lands there.
        backend.on("POST", messagesPath(oldChat), FakeBackend::Reply::json(200, R"({"chat_id":"x"})"));
        // The creation endpoint answers with createdChat, so the test can wait for the store to
        // select that id.
        backend.on("POST", u"/chat/message"_s,
                   FakeBackend::Reply::json(200, (u"{\"chat_id\":\""_s + createdChat + u"\"}"_s).toUtf8()));
        backend.on("GET", messagesPath(createdChat), FakeBackend::Reply::json(200, R"({"messages":[]})"));
        AppState::Services services;
        services.account = &m_account.service();
        // The store gets the signed-in account service and a real UTC clock.
        services.clock = [] { return QDateTime::currentDateTimeUtc(); };
        m_store = m_fixture.makeStore(services);
    }

    void cleanup()
    {
        // The store goes first, then any event streams the backend still holds open are closed, so
        // the next init starts with none.
        m_store.reset();
        m_fixture.backend().closeStreams();
    }

    void newChatStartsAFreshConversation_data()
    {
        // The "direct" trigger calls MainWindow::startNewChat without going through any widget.
        QTest::addColumn<QString>("trigger"); // shortcut, menu, or direct (what the tray calls)
        QTest::addColumn<bool>("fromChatScreen");
        QTest::addColumn<bool>("awaitingReply");
        QTest::newRow("Ctrl+N on the chat screen, reply pending") << "shortcut" << true << true;
        QTest::newRow("Ctrl+N on the chat screen, idle") << "shortcut" << true << false;
        QTest::newRow("File menu on the chat screen, reply pending") << "menu" << true << true;
        QTest::newRow("tray on the chat screen, reply pending") << "direct" << true << true;
        QTest::newRow("tray from another tab") << "direct" << false << true;
    }
    void newChatStartsAFreshConversation()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, fromChatScreen);
        QFETCH(bool, awaitingReply);
        AppState &store = *m_store;
        // Every row starts on the chat tab with the old chat selected, so the content view opens a
        // ChatView for it.
        store.setSelectedChatId(oldChat);
        store.setSelectedTab(ContentViewTab::chat);
        ActivityTrackingCoordinator tracking;
        MainWindow window(store);
        // setCentralWidget hands the content view to the window, which deletes it along with
        // itself at the end of the test.
        auto *content = new MainContentView(store, m_account.service(), tracking);
        window.setCentralWidget(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // A QPointer turns null once the ChatView it watches is deleted. The check after New Chat
        // relies on that to prove the screen was rebuilt rather than reused.
        QPointer<ChatView> oldScreen = qobject_cast<ChatView *>(content->currentScreen());
        QVERIFY(oldScreen);
        // The history load must finish before anything is typed, or the cache check at the end
        // would race it.
        QTRY_COMPARE(store.cachedMessages(oldChat).size(), 1);
        if (awaitingReply) {
            QTest::keyClicks(oldScreen->inputBar()->textField(), u"Still there?"_s);
            QTest::keyClick(oldScreen->inputBar()->textField(), Qt::Key_Return);
            // Waits for the message to reach the old chat before marking the store as processing,
            // so the pending reply belongs to that chat.
            QTRY_COMPARE(requests("POST", messagesPath(oldChat)).size(), 1);
            // The agent is working on the old chat.
            store.beginOptimisticProcessing();
            QVERIFY(oldScreen->conversationState().showCookingMessage());
        }
        // For the tray-from-another-tab row, the projects tab is shown first, so New Chat must
        // also bring the chat screen back.
        if (!fromChatScreen)
            store.setSelectedTab(ContentViewTab::projects);

        if (trigger == u"shortcut"_s)
            QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        else if (trigger == u"menu"_s)
            window.newChatAction()->trigger();
        else
            MainWindow::startNewChat(store);
        // The 20 ms wait lets the store's deferred selection change replace the screen before
        // anything is checked.
        QTest::qWait(20); // the selection's deferred change runs

        auto *screen = qobject_cast<ChatView *>(content->currentScreen());
        QVERIFY(screen);
        QVERIFY(!oldScreen); // a fresh screen, not the old one emptied
        QVERIFY(!screen->conversationState().showCookingMessage());
        QCOMPARE(screen->conversationState().currentlyLoadedChatId(), QString());
        QVERIFY(!store.isProcessing());
        QVERIFY(!screen->inputBar()->isCooking());
        QVERIFY(!screen->isShowingCookingIndicator());
        QVERIFY(screen->isShowingEmptyState());

        // Posts to the old chat are counted before the new message is typed, so any later post to
        // it shows up as a difference.
        const qsizetype oldPosts = requests("POST", messagesPath(oldChat)).size();
        QTest::keyClicks(screen->inputBar()->textField(), u"A new topic"_s);
        QTest::keyClick(screen->inputBar()->textField(), Qt::Key_Return);
        QTRY_COMPARE(requests("POST", u"/chat/message"_s).size(), 1);
        const QJsonObject body = requests("POST", u"/chat/message"_s).first().jsonBody();
        QCOMPARE(body.value(u"content"_s).toString(), u"A new topic"_s);
        // With no chat_id in the body, the backend is asked to create a chat rather than add to
        // one.
        QVERIFY(!body.contains(u"chat_id"_s));
        QTRY_COMPARE(store.selectedChatId(), createdChat);
        // The extra 100 ms gives a stray post into the old chat time to be recorded before the
        // count is compared.
        QTest::qWait(100);
        QCOMPARE(requests("POST", messagesPath(oldChat)).size(), oldPosts);

        // The screen shows the new chat only.
        QCOMPARE(store.activeChatId(), std::optional<QString>(createdChat));
        QTRY_VERIFY(!store.isChatLoading());
        QStringList shown;
        for (const ChatBubbleDataPtr &row : store.chatMessages()->rows())
            shown << row->message();
        QCOMPARE(shown, QStringList{u"A new topic"_s});
        QCOMPARE(content->currentScreen(), screen);

        // The old chat keeps its own rows, and its work in progress.
        QCOMPARE(store.cachedMessages(oldChat).first()->message(), u"The old conversation"_s);
        // QHash::value returns an empty string for a missing key. So an idle row expects no status
        // at all, while a pending row expects the old chat to keep "started".
        QCOMPARE(store.processingStatusByChatId().value(oldChat), awaitingReply ? u"started"_s : QString());
    }

    // New Chat while the previous new chat still waits for its id: the
    // fresh screen shows none of its rows and is not pulled back to it.
    void newChatLeavesAChatStillBeingCreated()
    {
        // The creation reply is delayed by 600 ms, so Ctrl+N lands while the first new chat still
        // has no id.
        FakeBackend::Reply slowCreation =
            FakeBackend::Reply::json(200, (u"{\"chat_id\":\""_s + createdChat + u"\"}"_s).toUtf8());
        slowCreation.delayMs = 600;
        m_fixture.backend().on("POST", u"/chat/message"_s, slowCreation);
        AppState &store = *m_store;
        store.setSelectedTab(ContentViewTab::chat);
        ActivityTrackingCoordinator tracking;
        MainWindow window(store);
        auto *content = new MainContentView(store, m_account.service(), tracking);
        window.setCentralWidget(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QPointer<ChatView> first = qobject_cast<ChatView *>(content->currentScreen());
        QVERIFY(first);
        QTest::keyClicks(first->inputBar()->textField(), u"First topic"_s);
        QTest::keyClick(first->inputBar()->textField(), Qt::Key_Return);
        QTRY_COMPARE(requests("POST", u"/chat/message"_s).size(), 1);
        // The typed message already sits in the store's rows before the backend answers.
        QVERIFY(store.chatMessages() && !store.chatMessages()->isEmpty());

        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QTest::qWait(20);
        auto *screen = qobject_cast<ChatView *>(content->currentScreen());
        QVERIFY(screen);
        QVERIFY(!first); // a fresh screen
        // The store may drop the row model entirely or keep an empty one; either counts as showing
        // none of the first chat's rows.
        QVERIFY(!store.chatMessages() || store.chatMessages()->isEmpty());
        QVERIFY(!screen->conversationState().showCookingMessage());
        QVERIFY(!screen->inputBar()->isCooking());
        QVERIFY(screen->isShowingEmptyState());

        // The first chat's reply arrives: it opens nothing.
        QTest::qWait(1000);
        QCOMPARE(store.activeChatId(), std::optional<QString>());
        QCOMPARE(store.selectedChatId(), QString());
        // No request for createdChat's history means the late reply never opened that chat.
        QVERIFY(requests("GET", messagesPath(createdChat)).isEmpty());
        QCOMPARE(content->currentScreen(), screen);
        QVERIFY(screen->isShowingEmptyState());
    }

private:
    // Keeps only the requests to path whose method matches, in recorded order. The result is empty
    // if there are none.
    QList<FakeBackend::Request> requests(const QByteArray &method, const QString &path)
    {
        QList<FakeBackend::Request> matching;
        for (const FakeBackend::Request &request : m_fixture.backend().requestsTo(path)) {
            if (request.method == method)
                matching.append(request);
        }
        return matching;
    }

    AppStateFixture m_fixture;
    SignedInAccount m_account;
    // Rebuilt in init and released in cleanup, so each data row gets its own store.
    std::unique_ptr<AppState> m_store;
};

QTEST_MAIN(ShellNewChatTests)
#include "ShellNewChatTests.moc"
