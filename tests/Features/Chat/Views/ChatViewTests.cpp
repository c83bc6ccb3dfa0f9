#include "AppStateFixture.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "PrivatePulseServer.h"
#include "ScriptedTranscription.h"
#include "SignedInAccount.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/Views/AppMentionSuggestionView.h"
#include "Features/Chat/Views/ChatBubble.h"
#include "Features/Chat/Views/ChatInputBar.h"
#include "Features/Chat/Views/ChatTimelineView.h"
#include "Features/Chat/Views/ChatView.h"
#include "Features/Chat/Views/GroupedThinkingView.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "Dictation/ChatAudioRecorder.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QSettings>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The chat screen as the user meets it: which chat it opens, when it asks for
// history, the cooking indicator's rules, scrolling, and a message sent from
// the composer and answered over the live event stream of the fake backend.
namespace {

const QString chatA = u"0b7e4c1a-5a43-4a7e-9a55-3f1f2a6c1d01"_s;
const QString chatB = u"0b7e4c1a-5a43-4a7e-9a55-3f1f2a6c1d02"_s;

QByteArray frame(const QJsonObject &data)
{
    return "data: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

ChatBubbleDataPtr makeRow(const QString &text, bool fromUser, const QDateTime &time)
{
    return std::make_shared<ChatBubbleData>(u"id-"_s + text, text, fromUser, time, false, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt,
                                            fromUser ? std::optional<QString>(AppStateFixture::userId) : std::nullopt,
                                            std::nullopt);
}

TaskItem taskWithChat(const QString &id, const std::optional<QString> &chatId)
{
    return TaskItem(id, u"owner-1"_s, u"Write report"_s, std::nullopt, std::nullopt, TaskItem::TaskStatus::notStarted,
                    std::nullopt, QList<SubTask>{}, false, chatId, std::nullopt, std::nullopt, std::nullopt);
}

QString historyPath(const QString &chatId)
{
    return u"/chat/"_s + chatId + u"/messages"_s;
}

} // namespace

class ChatViewTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QVERIFY(m_account.start());
    }

    void init()
    {
        m_fixture.backend().clearRequests();
        m_fixture.backend().on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        m_fixture.now = QDateTime::currentDateTimeUtc();
        AppState::Services services;
        services.account = &m_account.service();
        // The screen and the store share the real clock, as in the program.
        services.clock = [] { return QDateTime::currentDateTimeUtc(); };
        m_store = m_fixture.makeStore(services);
    }

    void cleanup()
    {
        m_view.reset();
        m_store.reset();
        m_fixture.backend().closeStreams();
    }

    void effectiveChatId_data()
    {
        QTest::addColumn<QString>("chatId"); // "-" for none
        QTest::addColumn<QString>("taskId");  // "-" for none
        QTest::addColumn<QString>("taskChat"); // "-" for a task without chat
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank chat follows the selection") << " " << "-" << "-" << chatA;
        QTest::newRow("no inputs follow the selection") << "-" << "-" << "-" << chatA;
        QTest::newRow("given chat, trimmed") << (u" "_s + chatB + u"\n"_s) << "t1" << chatA << chatB;
        QTest::newRow("task's chat, trimmed") << "-" << "t1" << (u" "_s + chatB) << chatB;
        QTest::newRow("task without chat waits") << "-" << "t1" << "-" << "";
        QTest::newRow("blank task chat waits") << "-" << "t1" << "  " << "";
        QTest::newRow("unknown task waits") << "-" << "t9" << chatB << "";
    }
    void effectiveChatId()
    {
        QFETCH(QString, chatId);
        QFETCH(QString, taskId);
        QFETCH(QString, taskChat);
        QFETCH(QString, expected);
        auto given = [](const QString &text) { return text == u"-"_s ? std::nullopt : std::optional<QString>(text); };
        m_store->setTasks({{u"t1"_s, taskWithChat(u"t1"_s, given(taskChat))}});
        m_store->setSelectedChatId(chatA);
        ChatView view(*m_store, given(chatId), false, given(taskId));
        QCOMPARE(view.effectiveChatId(), expected);
    }

    void opensCachedChatsWithoutAskingAndFetchesOthers()
    {
        m_store->appendMessage(makeRow(u"cached"_s, false, m_fixture.now.addSecs(-3600)), chatA);
        m_store->setSelectedChatId(chatA);
        FakeBackend::Reply history = FakeBackend::Reply::json(
            200, R"({"messages":[{"message_id":"m1","chat_id":"c","content":"stored",)"
                 R"("sender_id":"bot","created_at":"2026-12-01T09:00:00Z"}]})");
        history.delayMs = 300;
        m_fixture.backend().on("GET", historyPath(chatB), history);
        showChatTab();

        QCOMPARE(m_store->activeChatId(), std::optional<QString>(chatA));
        QCOMPARE(m_view->conversationState().currentlyLoadedChatId(), chatA);
        QTest::qWait(100);
        QVERIFY(requests("GET", historyPath(chatA)).isEmpty());
        QVERIFY(m_view->isShowingCookingIndicator() == false);

        // Another chat without rows: an empty timeline under the refresh
        // overlay until its history arrives.
        m_store->setSelectedChatId(chatB);
        QCOMPARE(m_store->activeChatId(), std::optional<QString>(chatB));
        QTRY_COMPARE(requests("GET", historyPath(chatB)).size(), 1);
        QVERIFY(m_view->isShowingRefreshOverlay());
        QVERIFY(!m_view->isShowingEmptyState());
        QTRY_VERIFY(!m_store->isChatLoading());
        QVERIFY(!m_view->isShowingRefreshOverlay());
        QTRY_COMPARE(bubbles().size(), 1);
        QCOMPARE(bubbles().first()->data()->message(), u"stored"_s);
    }

    void ignoresSelectionsThatAreNoChat_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::newRow("empty") << QString();
        QTest::newRow("not a UUID") << u"chat-7"_s;
    }
    void ignoresSelectionsThatAreNoChat()
    {
        QFETCH(QString, selection);
        m_store->appendMessage(makeRow(u"cached"_s, false, m_fixture.now), chatA);
        m_store->setSelectedChatId(chatA);
        showChatTab();
        LogCapture log;
        m_store->setSelectedChatId(selection);
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Chat, u"Chat ID changed to: "_s + selection), 1);
        QCOMPARE(m_view->conversationState().currentlyLoadedChatId(), chatA);
        QCOMPARE(m_store->chatMessages()->size(), 1);
    }

    void waitsWithoutAChat()
    {
        m_store->setSelectedChatId(chatA);
        m_store->setTasks({{u"t1"_s, taskWithChat(u"t1"_s, std::nullopt)}});
        m_store->setAutoSendMessage(u"hello"_s);
        m_view = std::make_unique<ChatView>(*m_store, std::nullopt, false, u"t1"_s);
        m_view->show();
        QVERIFY(!m_store->activeChatId());
        // A task without a chat yet is a new chat: nothing is loading.
        QVERIFY(m_view->isShowingEmptyState());
        QVERIFY(!m_view->isShowingRefreshOverlay());
        // The task's screen does not follow the selected chat.
        m_store->setSelectedChatId(chatB);
        QTest::qWait(ChatView::autoSendDelayMs + 100);
        QCOMPARE(m_view->conversationState().currentlyLoadedChatId(), QString());
        QVERIFY(requests("GET", historyPath(chatB)).isEmpty());
        QCOMPARE(m_store->autoSendMessage(), std::optional<QString>(u"hello"_s));
        QVERIFY(m_fixture.backend().requestsTo(u"/chat/message"_s).isEmpty());
    }

    void autoSendsTheHandedMessage()
    {
        m_fixture.backend().on("POST", historyPath(chatA), FakeBackend::Reply::json(200, R"({"chat_id":"x"})"));
        m_store->appendMessage(makeRow(u"cached"_s, false, m_fixture.now.addSecs(-3600)), chatA);
        m_store->setSelectedChatId(chatA);
        m_store->setAutoSendMessage(u"from the task screen"_s);
        showChatTab();
        QTRY_COMPARE(requests("POST", historyPath(chatA)).size(), 1);
        const QJsonObject body = requests("POST", historyPath(chatA)).first().jsonBody();
        QCOMPARE(body.value(u"content"_s).toString(), u"from the task screen"_s);
        QVERIFY(!m_store->autoSendMessage());
        QVERIFY(m_view->conversationState().showCookingMessage());
    }

    void recentUserMessageStartsCooking_data()
    {
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("cooks");
        // Three seconds of cooking left: room for a busy machine to show the screen.
        QTest::newRow("57 s old cooks for three seconds") << 57000 << true;
        QTest::newRow("exactly 60 s old") << 60000 << false;
        QTest::newRow("dated in the future") << -5000 << false;
    }
    void recentUserMessageStartsCooking()
    {
        QFETCH(int, ageMs);
        QFETCH(bool, cooks);
        m_store->appendMessage(makeRow(u"question"_s, true, m_fixture.now.addMSecs(-ageMs)), chatA);
        m_store->setSelectedChatId(chatA);
        showChatTab();
        QCOMPARE(m_view->conversationState().showCookingMessage(), cooks);
        QCOMPARE(m_view->isShowingCookingIndicator(), cooks);
        QCOMPARE(m_view->inputBar()->isCooking(), cooks);
        if (cooks) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_view->conversationState().showCookingMessage(), 8000);
            QVERIFY(!m_view->isShowingCookingIndicator());
        }
    }

    void agentRowEndsCookingAndPlanningHidesIt()
    {
        m_store->appendMessage(makeRow(u"cached"_s, false, m_fixture.now.addSecs(-3600)), chatA);
        m_store->setSelectedChatId(chatA);
        showChatTab();
        ChatConversationState &state = m_view->conversationState();
        state.startCookingTimer(std::chrono::seconds(60));
        QVERIFY(m_view->isShowingCookingIndicator());

        m_store->setIsPlanning(true);
        QVERIFY(!m_view->isShowingCookingIndicator());
        QVERIFY(m_view->isShowingPlanningBubble());
        m_store->setIsPlanning(false);
        QVERIFY(m_view->isShowingCookingIndicator());

        // A new chat cannot be opened over the message being answered.
        m_store->setSelectedChatId(chatB);
        QCOMPARE(m_view->conversationState().currentlyLoadedChatId(), chatA);
        QCOMPARE(m_store->activeChatId(), std::optional<QString>(chatB));
        QVERIFY(requests("GET", historyPath(chatB)).isEmpty());

        m_store->appendMessage(makeRow(u"mine"_s, true, m_fixture.now), chatB);
        QVERIFY(state.showCookingMessage());
        m_store->appendMessage(makeRow(u"answer"_s, false, m_fixture.now), chatB);
        QVERIFY(!state.showCookingMessage());
        QVERIFY(!m_view->isShowingCookingIndicator());
    }

    void scrollsToTheBottomOnlyForTheFirstRows()
    {
        m_store->setSelectedChatId(chatA);
        m_store->setMessages({}, chatA);
        m_fixture.backend().on("GET", historyPath(chatA), FakeBackend::Reply::json(200, R"({"messages":[]})"));
        showChatTab(QSize(420, 360));
        QTRY_VERIFY(!m_store->isChatLoading());
        QCOMPARE(m_store->chatMessages()->size(), 0);

        const QString longText = QString(u"A line of a long answer. "_s).repeated(30);
        for (int index = 0; index < 3; ++index)
            m_store->appendMessage(makeRow(longText + QString::number(index), false, m_fixture.now), chatA);
        QScrollBar *bar = m_view->scrollArea()->verticalScrollBar();
        // Waits for the screen, not for the clock: a busy machine is slow.
        QVERIFY(settle());
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(bar->maximum() / 2);
        const int kept = bar->value();
        m_store->appendMessage(makeRow(longText + u"4"_s, false, m_fixture.now), chatA);
        QVERIFY(settle());
        QCOMPARE(bar->value(), kept);
        QCOMPARE(bubbles().size(), 4);
    }

    // While the reader is at the bottom (or a few pixels from it), whatever
    // lands at the end of the chat stays in view: the agent's answer, the
    // user's own next message, and the note that a message was not delivered.
    void followsNewRowsAtTheBottom_data()
    {
        QTest::addColumn<QString>("arrival");
        QTest::addColumn<int>("pixelsFromBottom");
        QTest::newRow("agent reply") << "agent" << 0;
        QTest::newRow("agent reply, a few pixels up") << "agent" << 5;
        QTest::newRow("own follow-up") << "own" << 0;
        QTest::newRow("not delivered") << "failed" << 0;
    }
    void followsNewRowsAtTheBottom()
    {
        QFETCH(QString, arrival);
        QFETCH(int, pixelsFromBottom);
        FakeBackend::Reply refused = FakeBackend::Reply::json(500, R"({"error":"down"})");
        refused.delayMs = 300; // the note comes after the row has been followed
        m_fixture.backend().on("POST", historyPath(chatA),
                               arrival == u"failed"_s ? refused : FakeBackend::Reply::json(200, R"({"chat_id":"x"})"));
        const QString longText = QString(u"A line of a long answer. "_s).repeated(30);
        QList<ChatBubbleDataPtr> rows;
        for (int index = 0; index < 8; ++index)
            rows.append(makeRow(longText + QString::number(index), false, m_fixture.now.addSecs(-3600 + index)));
        m_store->setMessages(rows, chatA);
        m_store->setSelectedChatId(chatA);
        showChatTab(QSize(420, 360));
        QScrollBar *bar = m_view->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        bar->setValue(bar->maximum() - pixelsFromBottom);
        QVERIFY(m_view->followsBottom());

        if (arrival == u"agent"_s) {
            m_store->appendMessage(makeRow(longText + u"answer"_s, false, m_fixture.now), chatA);
        } else {
            QTest::keyClicks(m_view->inputBar()->textField(), longText.left(200));
            QTest::keyClick(m_view->inputBar()->textField(), Qt::Key_Return);
            QCOMPARE(m_store->chatMessages()->size(), rows.size() + 1);
        }
        QTRY_COMPARE(bubbles().size(), rows.size() + 1);
        if (arrival == u"failed"_s) {
            QTRY_VERIFY(m_store->chatMessages()->rows().last()->sendFailed());
            QTRY_VERIFY(bubbles().last()->findChild<QLabel *>(u"failureNote"_s)->isVisible());
        }
        // The new row's foot, note included, is in view.
        QWidget *viewport = m_view->scrollArea()->viewport();
        QTRY_COMPARE(bar->value(), bar->maximum());
        QTest::qWait(50);
        QCOMPARE(bar->value(), bar->maximum());
        ChatBubble *last = bubbles().last();
        const QPoint foot = last->mapTo(viewport, QPoint(0, last->height()));
        QVERIFY2(foot.y() <= viewport->height(), qPrintable(u"foot at %1 in %2"_s.arg(foot.y()).arg(viewport->height())));
    }

    // A chat with no messages says so instead of spinning: a new chat, and
    // one whose history came back empty. Its first message replaces the line.
    void emptyChatsSayNoMessagesYet_data()
    {
        QTest::addColumn<bool>("selectChat");
        QTest::addColumn<QByteArray>("history");
        QTest::addColumn<bool>("empty");
        QTest::newRow("brand-new chat") << false << QByteArray() << true;
        QTest::newRow("history loaded, empty") << true << QByteArray(R"({"messages":[]})") << true;
        QTest::newRow("history with a message")
            << true
            << QByteArray(R"({"messages":[{"message_id":"m1","chat_id":"c","content":"stored",)"
                          R"("sender_id":"bot","created_at":"2026-12-01T09:00:00Z"}]})")
            << false;
    }
    void emptyChatsSayNoMessagesYet()
    {
        QFETCH(bool, selectChat);
        QFETCH(QByteArray, history);
        QFETCH(bool, empty);
        FakeBackend::Reply answer = FakeBackend::Reply::json(200, history);
        answer.delayMs = 200;
        m_fixture.backend().on("GET", historyPath(chatA), answer);
        FakeBackend::Reply posted = FakeBackend::Reply::json(200, (u"{\"chat_id\":\""_s + chatB + u"\"}"_s).toUtf8());
        posted.delayMs = 200;
        m_fixture.backend().on("POST", u"/chat/message"_s, posted);
        if (selectChat) {
            m_store->setSelectedChatId(chatA);
            QTRY_COMPARE(m_store->activeChatId(), std::optional<QString>(chatA));
        }
        showChatTab();
        auto *line = m_view->findChild<QLabel *>(u"ChatEmptyState"_s);
        QVERIFY(line);
        if (selectChat) {
            // Loading: the refresh overlay, not the empty line.
            QTRY_VERIFY(m_store->isChatLoading());
            QVERIFY(!m_view->isShowingEmptyState());
            QTRY_VERIFY(!m_store->isChatLoading());
        }
        QCOMPARE(m_view->isShowingEmptyState(), empty);
        QCOMPARE(line->isVisibleTo(m_view.get()), empty);
        QCOMPARE(line->text(), u"No messages yet"_s);
        QVERIFY(!m_view->isShowingRefreshOverlay());
        // No spinner of its own besides the (faded) refresh overlay's.
        for (const ProgressSpinner *spinner : m_view->findChildren<ProgressSpinner *>()) {
            if (spinner->parent()->objectName() != u"ChatRefreshOverlay"_s)
                QVERIFY(!spinner->isVisibleTo(m_view.get()));
        }
        if (!empty)
            return;

        QTest::keyClicks(m_view->inputBar()->textField(), u"First words"_s);
        QTest::keyClick(m_view->inputBar()->textField(), Qt::Key_Return);
        QVERIFY(!m_view->isShowingEmptyState());
        QTRY_COMPARE(bubbles().size(), 1);
    }

    // Leaving the chat tab while a message posts, or while history loads,
    // neither loses the message nor leaves the loading flag up.
    void workOutlivesTheScreen()
    {
        FakeBackend::Reply created = FakeBackend::Reply::json(200, (u"{\"chat_id\":\""_s + chatB + u"\"}"_s).toUtf8());
        created.delayMs = 300;
        m_fixture.backend().on("POST", u"/chat/message"_s, created);
        FakeBackend::Reply history = FakeBackend::Reply::json(200, R"({"messages":[]})");
        history.delayMs = 300;
        m_fixture.backend().on("GET", historyPath(chatA), history);

        showChatTab();
        QTest::keyClicks(m_view->inputBar()->textField(), u"Start a plan"_s);
        QTest::keyClick(m_view->inputBar()->textField(), Qt::Key_Return);
        m_view.reset();
        QTRY_COMPARE(m_store->selectedChatId(), chatB);
        QTRY_COMPARE(m_store->activeChatId(), std::optional<QString>(chatB));
        const QList<ChatBubbleDataPtr> rows = m_store->cachedMessages(chatB);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->message(), u"Start a plan"_s);
        QVERIFY(!rows.first()->sendFailed());

        m_store->setSelectedChatId(chatA);
        showChatTab();
        QTRY_VERIFY(m_store->isChatLoading());
        m_view.reset();
        QTRY_VERIFY(!m_store->isChatLoading());
    }

    // A long chat opens at its newest entries with the screen and one more
    // screen above it built, not the whole page.
    void longChatsOpenAtTheirNewestEntries_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("usual window") << QSize(800, 600);
        // Taller than the first pages built: the screen above is asked for
        // while a page is still being built, and must not be forgotten.
        QTest::newRow("tall window") << QSize(800, 2000);
    }

    void longChatsOpenAtTheirNewestEntries()
    {
        QFETCH(QSize, windowSize);
        openLongChat(400, 60, windowSize);
        QScrollBar *bar = m_view->scrollArea()->verticalScrollBar();
        QCOMPARE(bubbles().last()->data()->message(), u"399"_s);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(m_view->followsBottom());
        QVERIFY2(bubbles().size() < ChatTimelineView::pageSize, qPrintable(QString::number(bubbles().size())));
        // Content reaches a screen above what is shown.
        QVERIFY2(bar->value() >= m_view->scrollArea()->viewport()->height(), qPrintable(QString::number(bar->value())));
        QVERIFY(m_view->timeline()->canBuildEarlier());
        // What is on screen is built and laid out: the newest bubble's foot
        // is in view, the one above it too.
        QWidget *viewport = m_view->scrollArea()->viewport();
        ChatBubble *last = bubbles().last();
        QVERIFY(last->height() > 0);
        const QPoint foot = last->mapTo(viewport, QPoint(0, last->height()));
        QVERIFY(foot.y() <= viewport->height() && foot.y() > 0);

        // A window made taller gets a screen built above it as well.
        m_view->resize(800, 1800);
        QVERIFY(settle());
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY2(bar->value() >= viewport->height(), qPrintable(QString::number(bar->value())));
    }

    // Reading back: whatever scrolls into view gets built, page after page,
    // and the entry the reader looks at stays where it was on screen.
    void scrollingBackBuildsEarlierEntriesInPlace()
    {
        // Ten minutes apart: the pages span days, so day separators fall
        // inside pages and at their edges.
        openLongChat(400, 600);
        ChatTimelineView *timeline = m_view->timeline();
        QScrollBar *bar = m_view->scrollArea()->verticalScrollBar();
        QWidget *viewport = m_view->scrollArea()->viewport();
        QWidget *newest = timeline->entryWidgets().last();

        int rounds = 0;
        while (timeline->canBuildEarlier()) {
            QVERIFY(++rounds < 400);
            bar->setValue(0);
            QWidget *top = timeline->entryWidgets().first();
            const int topBefore = top->mapTo(viewport, QPoint()).y();
            QVERIFY(settle());
            // Built above and kept in place.
            QVERIFY(timeline->entryWidgets().first() != top || !timeline->canBuildEarlier());
            QCOMPARE(top->mapTo(viewport, QPoint()).y(), topBefore);
            QVERIFY(!m_view->followsBottom());
            // A page added in front plans what a full pass plans: a refresh
            // now rebuilds and moves nothing.
            const QList<QWidget *> built = timeline->entryWidgets();
            const qsizetype planned = timeline->plannedEntryCount();
            timeline->refreshNow();
            QCOMPARE(timeline->plannedEntryCount(), planned);
            QCOMPARE(timeline->entryWidgets(), built);
        }
        QCOMPARE(bubbles().size(), 400);
        QCOMPARE(bubbles().first()->data()->message(), u"0"_s);
        QVERIFY(!timeline->hasEarlierEntries());
        // The entries shown first kept their widgets.
        QCOMPARE(timeline->entryWidgets().last(), newest);
        // Every built entry is laid out in order, none left without a place,
        // and what is on screen is shown (blocks far from it may be hidden).
        int previousBottom = -1;
        for (QWidget *widget : timeline->entryWidgets()) {
            QVERIFY(widget->isVisibleTo(widget->parentWidget()));
            const int top = widget->mapTo(timeline, QPoint()).y();
            QVERIFY(top > previousBottom);
            previousBottom = top + widget->height();
            if (QRect(widget->mapTo(viewport, QPoint()), widget->size()).intersects(viewport->rect()))
                QVERIFY(widget->isVisible());
        }
        // Far from view the newest entries are hidden; back at the bottom
        // they are shown where they were.
        QVERIFY(!newest->isVisible());
        bar->setValue(bar->maximum());
        QVERIFY(settle());
        QVERIFY(newest->isVisible());
        const QPoint foot = newest->mapTo(viewport, QPoint(0, newest->height()));
        QVERIFY(foot.y() <= viewport->height() && foot.y() > 0);
    }

    // A control in an entry that scrolls far out of view (its block is
    // hidden) must not hand the keyboard focus to another control of the
    // window: the timeline keeps it.
    void focusStaysInTheTimelineWhenItsEntryScrollsAway()
    {
        openLongChat(400);
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        ChatTimelineView *timeline = m_view->timeline();
        QWidget *newest = timeline->entryWidgets().last();
        newest->setFocusPolicy(Qt::StrongFocus); // as a toggle in an entry has
        newest->setFocus();
        QCOMPARE(QApplication::focusWidget(), newest);

        // Reading back until the entry is far out of view.
        QScrollBar *bar = m_view->scrollArea()->verticalScrollBar();
        for (int rounds = 0; newest->isVisible() && timeline->canBuildEarlier(); ++rounds) {
            QVERIFY(rounds < 100);
            bar->setValue(0);
            QVERIFY(settle());
            // Until then the entry keeps it.
            if (newest->isVisible())
                QCOMPARE(QApplication::focusWidget(), newest);
        }
        QVERIFY(!newest->isVisible());
        QCOMPARE(QApplication::focusWidget(), timeline);
    }

    // A live message in a long chat is followed at the bottom, and leaves a
    // reader who scrolled up where they were.
    void longChatsFollowLiveMessages()
    {
        openLongChat(400);
        QScrollBar *bar = m_view->scrollArea()->verticalScrollBar();
        m_store->appendMessage(makeRow(u"live one"_s, false, m_fixture.now), chatA);
        QVERIFY(settle());
        QCOMPARE(bubbles().last()->data()->message(), u"live one"_s);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(bar->maximum() - m_view->scrollArea()->viewport()->height());
        QVERIFY(settle());
        const int kept = bar->value();
        QWidget *viewport = m_view->scrollArea()->viewport();
        QWidget *looked = bubbles().at(bubbles().size() - 3);
        const int lookedAt = looked->mapTo(viewport, QPoint()).y();
        m_store->appendMessage(makeRow(u"live two"_s, false, m_fixture.now), chatA);
        QVERIFY(settle());
        QCOMPARE(bubbles().last()->data()->message(), u"live two"_s);
        QCOMPARE(bar->value(), kept);
        QCOMPARE(looked->mapTo(viewport, QPoint()).y(), lookedAt);
    }

    void failedSendGivesTheTextBack()
    {
        m_fixture.backend().on("POST", historyPath(chatA), FakeBackend::Reply::json(500, R"({"error":"down"})"));
        m_store->appendMessage(makeRow(u"cached"_s, false, m_fixture.now.addSecs(-3600)), chatA);
        m_store->setSelectedChatId(chatA);
        showChatTab();
        QTest::keyClicks(m_view->inputBar()->textField(), u"are you there"_s);
        QTest::keyClick(m_view->inputBar()->textField(), Qt::Key_Return);
        QCOMPARE(m_view->inputBar()->messageText(), QString());
        QVERIFY(m_view->conversationState().showCookingMessage());

        QTRY_COMPARE(m_view->inputBar()->messageText(), u"are you there"_s);
        QVERIFY(!m_view->conversationState().showCookingMessage());
        QVERIFY(m_store->chatMessages()->rows().last()->sendFailed());
        // The bubble says so.
        m_view->timeline()->refreshNow();
        const QLabel *note = bubbles().last()->findChild<QLabel *>(u"failureNote"_s);
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(), u"Not delivered"_s);
        QVERIFY(!bubbles().first()->findChild<QLabel *>(u"failureNote"_s)->isVisible());
    }

    void refusedSendKeepsTheComposer()
    {
        m_store->appendMessage(makeRow(u"cached"_s, false, m_fixture.now.addSecs(-3600)), chatA);
        m_store->setSelectedChatId(chatA);
        showChatTab();
        m_store->beginOptimisticProcessing();
        QTest::keyClicks(m_view->inputBar()->textField(), u"wait for me"_s);
        QTest::keyClick(m_view->inputBar()->textField(), Qt::Key_Return);
        QCOMPARE(m_view->inputBar()->messageText(), u"wait for me"_s);
        QCOMPARE(m_store->chatMessages()->size(), 1);
        QTest::qWait(100);
        QVERIFY(requests("POST", historyPath(chatA)).isEmpty());
    }

    // Without a speech-to-text service there is no microphone button.
    void noTranscriberNoMicrophone()
    {
        m_view = std::make_unique<ChatView>(*m_store, std::nullopt, true, std::nullopt);
        m_view->show();
        QVERIFY(!m_view->audioRecorder().isAvailable());
        QVERIFY(!m_view->inputBar()->voiceButton()->isVisible());
    }

    // Dictation through the real recorder: the default input of a private
    // sound server (a sine wave) and a scripted transcriber on the test's
    // clock. The words go after the text typed before, and the next
    // dictation builds on what the field holds then.
    void dictationFillsTheComposer()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        PrivatePulseServer sound;
        QVERIFY2(sound.start(), qPrintable(sound.error()));
        ManualTimers timers;
        ScriptedTranscription transcription(timers);
        transcription.addScript({{{100ms, false, u"to call"_s}, {200ms, false, u"to call Grace"_s}}, {}, {}, {}});
        transcription.addScript({{{100ms, false, u"tomorrow"_s}}, {}, {}, {}});

        m_store->appendMessage(makeRow(u"cached"_s, false, m_fixture.now.addSecs(-3600)), chatA);
        m_store->setSelectedChatId(chatA);
        ChatView::Services services;
        services.makeTranscriber = transcription.factory();
        services.makeDictationTimer = timers.factory();
        m_view = std::make_unique<ChatView>(*m_store, std::nullopt, true, std::nullopt, std::move(services));
        m_view->show();
        ChatInputBar *bar = m_view->inputBar();
        const ChatAudioRecorder &recorder = m_view->audioRecorder();
        QVERIFY(bar->voiceButton()->isVisible());

        QTest::keyClicks(bar->textField(), u"Remind me"_s);
        QTest::mouseClick(bar->voiceButton(), Qt::LeftButton);
        // A second press while the microphone opens does nothing.
        QTest::mouseClick(bar->voiceButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isRecording(), 5000);
        QVERIFY(bar->isRecording());
        QCOMPARE(transcription.madeCount(), 1);
        timers.advance(100ms);
        QCOMPARE(bar->messageText(), u"Remind me to call"_s);
        timers.advance(100ms);
        QCOMPARE(bar->messageText(), u"Remind me to call Grace"_s);

        QTest::mouseClick(bar->voiceButton(), Qt::LeftButton);
        QVERIFY(!recorder.isRecording());
        QVERIFY(!bar->isRecording());
        QVERIFY(transcription.session(0).destroyed);
        // The clean-up after the wait leaves the field's text.
        timers.advance(ChatAudioRecorder::waitAfterStop);
        QCOMPARE(recorder.transcribedText(), QString());
        QCOMPARE(bar->messageText(), u"Remind me to call Grace"_s);

        QTest::mouseClick(bar->voiceButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isRecording(), 5000);
        timers.advance(100ms);
        QCOMPARE(bar->messageText(), u"Remind me to call Grace tomorrow"_s);
        m_view.reset();
    }

    // No input device: the composer says so beside the button, and the log
    // does not call it a refusal.
    void dictationWithoutAMicrophoneSaysSo()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        PrivatePulseServer sound;
        QVERIFY2(sound.start(), qPrintable(sound.error()));
        QVERIFY(sound.removeInput());
        ManualTimers timers;
        ScriptedTranscription transcription(timers);
        transcription.addScript({{{100ms, false, u"hello"_s}}, {}, {}, {}});
        ChatView::Services services;
        services.makeTranscriber = transcription.factory();
        services.makeDictationTimer = timers.factory();
        m_view = std::make_unique<ChatView>(*m_store, std::nullopt, true, std::nullopt, std::move(services));
        m_view->show();
        ChatInputBar *bar = m_view->inputBar();
        LogCapture log;
        QTest::mouseClick(bar->voiceButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bar->voiceNotice()->isVisible(), 5000);
        QCOMPARE(bar->voiceNotice()->text(), u"No microphone found"_s);
        QVERIFY(!m_view->audioRecorder().isRecording());
        QCOMPARE(log.linesContaining(u"No microphone found"_s).size(), 1);
        QVERIFY(log.linesContaining(u"permission denied"_s).isEmpty());
        m_view.reset();
    }

    // Typing "@" offers the chat's other people, then the apps; picking one
    // writes the mention, and the message names the app it allows.
    void mentionsOfferPeopleAndApps()
    {
        m_fixture.backend().on("GET", u"/apps"_s,
                               FakeBackend::Reply::json(200, R"({"apps":[{"app_id":"a1","app_name":"gmail",)"
                                                             R"("display_name":"Gmail","is_connected":true}]})"));
        m_fixture.backend().on("GET", u"/chat/"_s + chatA + u"/members"_s,
                               FakeBackend::Reply::json(
                                   200, R"({"members":[{"user_id":"user-1","role":"owner","created_at":"x",)"
                                        R"("name":"Me","email":"me@example.com"},)"
                                        R"({"user_id":"u-2","role":"member","created_at":"x",)"
                                        R"("name":"Grace Hopper","email":"grace@example.com"}]})"));
        m_fixture.backend().on("POST", historyPath(chatA), FakeBackend::Reply::json(200, R"({"chat_id":"x"})"));
        m_store->appendMessage(makeRow(u"cached"_s, false, m_fixture.now.addSecs(-3600)), chatA);
        m_store->setSelectedChatId(chatA);
        showChatTab();
        QTRY_COMPARE(m_view->chatMembers().size(), 2);
        QTRY_COMPARE(m_store->availableApps().size(), 1);
        QTextEdit *field = m_view->inputBar()->textField();

        QTest::keyClicks(field, u"Ask @"_s);
        QVERIFY(m_view->isShowingAppSuggestions());
        QStringList shown;
        for (const AppSuggestion &suggestion : m_view->appSuggestions())
            shown << (suggestion.isPerson ? u"person:"_s : u"app:"_s) + suggestion.mentionText;
        QCOMPARE(shown, (QStringList{u"person:grace"_s, u"app:gmail"_s}));
        QVERIFY(QSettings().value(u"showingAppSuggestions"_s).toBool());
        QVERIFY(m_view->suggestionView() && m_view->suggestionView()->isVisible());

        QTest::keyClicks(field, u"gm"_s);
        QCOMPARE(m_view->appSuggestions().size(), 1);
        // While the list is open, Return chooses its highlighted row.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_view->inputBar()->messageText(), u"Ask @gmail "_s);
        QVERIFY(!m_view->isShowingAppSuggestions());
        QVERIFY(!QSettings().value(u"showingAppSuggestions"_s).toBool());

        QTest::keyClicks(field, u"for invoices"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(requests("POST", historyPath(chatA)).size(), 1);
        const QJsonObject body = requests("POST", historyPath(chatA)).first().jsonBody();
        QCOMPARE(body.value(u"content"_s).toString(), u"Ask @gmail for invoices"_s);
        QCOMPARE(body.value(u"allowed_apps"_s).toArray(), QJsonArray{u"gmail"_s});
    }

    // Type, press Return, see the optimistic row, then the live stream's
    // echo, steps and answer replace it and end the work.
    void messageRoundTripsThroughTheStream()
    {
        m_fixture.backend().on("POST", historyPath(chatA), FakeBackend::Reply::json(200, R"({"chat_id":"x"})"));
        m_store->appendMessage(makeRow(u"earlier"_s, false, m_fixture.now.addSecs(-3600)), chatA);
        m_store->setSelectedChatId(chatA);
        m_store->startSSEConnection(m_fixture.server().baseUrl());
        showChatTab();
        QTRY_VERIFY(!m_fixture.backend().requestsTo(u"/sse/stream"_s).isEmpty());
        QTRY_VERIFY(m_fixture.backend().requestsTo(u"/sse/stream"_s).last().query.contains(u"chat:"_s + chatA));
        QTest::qWait(50);

        QTest::keyClicks(m_view->inputBar()->textField(), u"Plan my week"_s);
        QTest::keyClick(m_view->inputBar()->textField(), Qt::Key_Return);
        QCOMPARE(m_store->chatMessages()->size(), 2);
        const ChatBubbleDataPtr optimistic = m_store->chatMessages()->rows().last();
        QVERIFY(optimistic->messageId()->startsWith(u"temp-"_s));
        QVERIFY(optimistic->isFromUser());
        QVERIFY(m_view->isShowingCookingIndicator());
        QTRY_COMPARE(bubbles().size(), 2);

        QTRY_COMPARE(requests("POST", historyPath(chatA)).size(), 1);
        const QJsonObject body = requests("POST", historyPath(chatA)).first().jsonBody();
        QCOMPARE(body.value(u"client_message_id"_s).toString(), *optimistic->messageId());
        QCOMPARE(body.value(u"content"_s).toString(), u"Plan my week"_s);
        QCOMPARE(body.value(u"chat_id"_s).toString(), chatA);

        const QString topic = u"chat:"_s + chatA;
        FakeBackend &backend = m_fixture.backend();
        backend.pushChunk(frame({{u"topic"_s, topic}, {u"event_type"_s, u"processing_status"_s},
                                 {u"status"_s, u"started"_s}}));
        QTRY_VERIFY(m_store->isProcessing());
        backend.pushChunk(frame({{u"topic"_s, topic}, {u"event_type"_s, u"message"_s},
                                 {u"text_content"_s, u"Plan my week"_s}, {u"sender_id"_s, AppStateFixture::userId},
                                 {u"message_id"_s, u"srv-1"_s}}));
        QTRY_COMPARE(optimistic->messageId(), std::optional<QString>(u"srv-1"_s));
        backend.pushChunk(frame({{u"topic"_s, topic}, {u"event_type"_s, u"tool_use"_s},
                                 {u"tool_name"_s, u"calendar"_s}, {u"tool_use_id"_s, u"tu1"_s},
                                 {u"description"_s, u"Reading your calendar"_s}}));
        QTRY_COMPARE(m_store->chatEventItems().size(), 1);
        QTRY_VERIFY(!m_view->findChildren<GroupedThinkingView *>().isEmpty());
        backend.pushChunk(frame({{u"topic"_s, topic}, {u"event_type"_s, u"message"_s},
                                 {u"text_content"_s, u"Here is your week."_s}, {u"sender_id"_s, u"agent"_s},
                                 {u"message_id"_s, u"srv-2"_s}}));
        QTRY_COMPARE(m_store->chatMessages()->size(), 3);
        QVERIFY(!m_view->conversationState().showCookingMessage());
        backend.pushChunk(frame({{u"topic"_s, topic}, {u"event_type"_s, u"processing_status"_s},
                                 {u"status"_s, u"completed"_s}}));
        QTRY_VERIFY(!m_store->isProcessing());
        QTRY_VERIFY(!m_view->isShowingCookingIndicator());

        QTRY_COMPARE(bubbles().size(), 3);
        QStringList texts;
        for (const ChatBubble *bubble : bubbles())
            texts << bubble->data()->message();
        QCOMPARE(texts, (QStringList{u"earlier"_s, u"Plan my week"_s, u"Here is your week."_s}));
        QVERIFY(!optimistic->sendFailed());
        QVERIFY(m_view->inputBar()->textField()->isEnabled());
    }

    // An agent message after "completed" turns processing on; when nothing
    // more of that chat arrives for 15 s the composer is free again, long
    // before the 180 s watchdog.
    void lateAgentMessageFreesTheComposerWhenTheChatGoesQuiet()
    {
        ManualTimers timers;
        AppState::Services services;
        services.account = &m_account.service();
        services.clock = [] { return QDateTime::currentDateTimeUtc(); };
        services.timers = timers.factory();
        m_store = m_fixture.makeStore(services);
        m_fixture.backend().on("POST", historyPath(chatA), FakeBackend::Reply::json(200, R"({"chat_id":"x"})"));
        m_store->setSelectedChatId(chatA);
        m_store->startSSEConnection(m_fixture.server().baseUrl());
        showChatTab();
        QTRY_VERIFY(!m_fixture.backend().requestsTo(u"/sse/stream"_s).isEmpty());
        QTRY_VERIFY(m_fixture.backend().requestsTo(u"/sse/stream"_s).last().query.contains(u"chat:"_s + chatA));
        QTest::qWait(50);

        const QString topic = u"chat:"_s + chatA;
        FakeBackend &backend = m_fixture.backend();
        backend.pushChunk(frame({{u"topic"_s, topic}, {u"event_type"_s, u"message"_s},
                                 {u"text_content"_s, u"One more thing."_s}, {u"sender_id"_s, u"assistant_user_id"_s},
                                 {u"message_id"_s, u"late-1"_s}}));
        QTRY_VERIFY(m_store->isProcessing());

        // While it works, Return sends nothing.
        QTextEdit *field = m_view->inputBar()->textField();
        QTest::keyClicks(field, u"Thanks"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(requests("POST", historyPath(chatA)).size(), 0);

        // A step of the same chat 10 s later keeps it working for 15 s more.
        timers.advance(std::chrono::seconds(10));
        QVERIFY(m_store->isProcessing());
        backend.pushChunk(frame({{u"topic"_s, topic}, {u"event_type"_s, u"tool_use"_s},
                                 {u"tool_name"_s, u"calendar"_s}, {u"tool_use_id"_s, u"tu9"_s},
                                 {u"description"_s, u"Checking"_s}}));
        QTRY_COMPARE(m_store->chatEventItems().size(), 1);
        timers.advance(std::chrono::seconds(14));
        QVERIFY(m_store->isProcessing());
        timers.advance(std::chrono::seconds(1));
        QVERIFY(!m_store->isProcessing());

        // Free again: Return sends what was typed.
        QTRY_VERIFY(field->isEnabled());
        if (field->toPlainText().isEmpty())
            QTest::keyClicks(field, u"Thanks"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(requests("POST", historyPath(chatA)).size(), 1);

        m_view.reset();
        m_store.reset();
    }

    // A "started" status owns the work: quiet does not end it, "completed" does.
    void startedStatusIsNotEndedByQuiet()
    {
        ManualTimers timers;
        AppState::Services services;
        services.timers = timers.factory();
        m_store = m_fixture.makeStore(services);
        m_store->setActiveChat(chatA);
        m_store->handleChatSSEEvent(ChatSSEEvent::messageReceived(chatA, u"hi"_s, u"assistant"_s, std::nullopt,
                                                                  std::nullopt));
        QVERIFY(m_store->isProcessing());
        m_store->handleChatSSEEvent(ChatSSEEvent::processingStatus(chatA, u"started"_s, QString()));
        timers.advance(std::chrono::seconds(60));
        QVERIFY(m_store->isProcessing());
        m_store->handleChatSSEEvent(ChatSSEEvent::processingStatus(chatA, u"completed"_s, QString()));
        QVERIFY(!m_store->isProcessing());
        QCOMPARE(timers.activeCount(), 0);
        m_store.reset();
    }

private:
    QList<FakeBackend::Request> requests(const QByteArray &method, const QString &path)
    {
        QList<FakeBackend::Request> matching;
        for (const FakeBackend::Request &request : m_fixture.backend().requestsTo(path)) {
            if (request.method == method)
                matching.append(request);
        }
        return matching;
    }

    void showChatTab(QSize size = QSize(800, 600))
    {
        m_view = std::make_unique<ChatView>(*m_store, std::nullopt, true, std::nullopt);
        m_view->resize(size);
        m_view->show();
        m_view->timeline()->refreshNow();
    }

    // Turns the event loop until the screen has built all it was asked for,
    // nothing more is asked and no scroll waits (the view says so; a few
    // quiet turns in a row make sure no posted event asks again).
    bool settle()
    {
        QDeadlineTimer deadline(10s);
        int quietTurns = 0;
        while (quietTurns < 3 && !deadline.hasExpired()) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!m_view->isSettled())
                QTest::qWait(1);
            quietTurns = m_view->isSettled() ? quietTurns + 1 : 0;
        }
        return quietTurns >= 3;
    }

    // A chat of `rows` short messages, a minute apart, open and settled.
    void openLongChat(int rowCount, int secondsApart = 60, QSize windowSize = QSize(800, 600))
    {
        QList<ChatBubbleDataPtr> rows;
        const QDateTime start = m_fixture.now.addSecs(-qint64(secondsApart) * rowCount);
        for (int index = 0; index < rowCount; ++index)
            rows.append(makeRow(QString::number(index), index % 2 == 0, start.addSecs(qint64(secondsApart) * index)));
        m_store->setMessages(rows, chatA);
        m_store->setSelectedChatId(chatA);
        showChatTab(windowSize);
        QVERIFY(settle());
    }

    QList<ChatBubble *> bubbles() const
    {
        QList<ChatBubble *> shown;
        for (QWidget *widget : m_view->timeline()->entryWidgets()) {
            if (auto *bubble = qobject_cast<ChatBubble *>(widget))
                shown.append(bubble);
        }
        return shown;
    }

    AppStateFixture m_fixture;
    SignedInAccount m_account;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<ChatView> m_view;
};

QTEST_MAIN(ChatViewTests)
#include "ChatViewTests.moc"
