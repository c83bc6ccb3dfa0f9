/*
 * Drives the chat screen's mention list with real key events and checks three things: what the
 * composer holds, which row the list highlights, and what reaches the fake backend. Each test gets
 * a fresh store and ChatView from init. Both are wired to a fake backend that serves an event
 * stream, two connected apps and two chat members, and that accepts message posts; cleanup tears
 * them down again. Typed text reaches the view only through the input bar's text field, so the
 * suggestion list, its selection and any sent request all follow from keys. Pixel checks read the
 * window back from the screen, so they see what was painted, not widget state.
 */
#include "AppStateFixture.h"
#include "SignedInAccount.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Chat/Views/AppMentionSuggestionView.h"
#include "Features/Chat/Views/AppSuggestionRow.h"
#include "Features/Chat/Views/ChatInputBar.h"
#include "Features/Chat/Views/ChatTimelineView.h"
#include "Features/Chat/Views/ChatView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

// Mentions typed into the real chat screen, worked by the keys and sent to
// the fake backend.
namespace {

// Every route and the store's selected chat use this one id, so members and message posts belong
// to the chat the view shows.
const QString chatId = u"0b7e4c1a-5a43-4a7e-9a55-3f1f2a6c1d01"_s;
const QString messagesPath = u"/chat/"_s + chatId + u"/messages"_s;

// A single message an hour before now, added to the chat in init before the view opens; the
// trailing optionals are all left empty.
ChatBubbleDataPtr earlierRow(const QDateTime &time)
{
    return std::make_shared<ChatBubbleData>(u"id-earlier"_s, u"earlier"_s, false, time, false, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

class ChatComposerMentionsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture and the signed-in account live for the whole run; init only rebuilds what
        // sits on top of them.
        QVERIFY(m_fixture.start());
        QVERIFY(m_account.start());
    }

    void init()
    {
        FakeBackend &backend = m_fixture.backend();
        // Requests recorded by earlier tests are dropped, so messagePosts sees only this test's
        // sends.
        backend.clearRequests();
        // The event stream answers with one comment frame and stays open until cleanup closes it.
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        // Two connected apps, gmail and slack; together with the members below, a bare '@' yields
        // three suggestions in these tests and '@g' yields two.
        backend.on("GET", u"/apps"_s,
                   FakeBackend::Reply::json(200, R"({"apps":[{"app_id":"a1","app_name":"gmail",)"
                                                 R"("display_name":"Gmail","is_connected":true},)"
                                                 R"({"app_id":"a2","app_name":"slack",)"
                                                 R"("display_name":"Slack","is_connected":true}]})"));
        backend.on("GET", u"/chat/"_s + chatId + u"/members"_s,
                   FakeBackend::Reply::json(200, R"({"members":[{"user_id":"user-1","role":"owner","created_at":"x",)"
                                                 R"("name":"Me","email":"me@example.com"},)"
                                                 R"({"user_id":"u-2","role":"member","created_at":"x",)"
                                                 R"("name":"Grace Hopper","email":"grace@example.com"}]})"));
        // Any message post gets a 200, so sends succeed and are only recorded.
        backend.on("POST", messagesPath, FakeBackend::Reply::json(200, R"({"chat_id":"x"})"));

        AppState::Services services;
        services.account = &m_account.service();
        services.clock = [] { return QDateTime::currentDateTimeUtc(); };
        m_store = m_fixture.makeStore(services);
        m_store->appendMessage(earlierRow(QDateTime::currentDateTimeUtc().addSecs(-3600)), chatId);
        m_store->setSelectedChatId(chatId);
        // The view is built on the store, which is why cleanup destroys the view before the store.
        m_view = std::make_unique<ChatView>(*m_store, std::nullopt, true, std::nullopt);
        m_view->resize(800, 600);
        m_view->show();
        m_view->timeline()->refreshNow();
        // The tests count on both lists, so init waits until the members and the apps have arrived
        // from the fake backend.
        QTRY_COMPARE(m_view->chatMembers().size(), 2);
        QTRY_COMPARE(m_store->availableApps().size(), 2);
    }

    void cleanup()
    {
        m_view.reset();
        m_store.reset();
        // Ends the event stream request left open by init, after the view and store that used it
        // are gone.
        m_fixture.backend().closeStreams();
    }

    // "@g" offers Grace, then Gmail: Down reaches the app, Return takes it,
    // and the next Return sends the message allowing it.
    void downAndReturnChooseThenSend()
    {
        QTextEdit *field = m_view->inputBar()->textField();
        QTest::keyClicks(field, u"@g"_s);
        // '@g' matches Grace and Gmail, and the first row, Grace, is highlighted on opening.
        QVERIFY(m_view->suggestionView());
        QCOMPARE(m_view->suggestionView()->orderedSuggestions().size(), 2);
        QCOMPARE(m_view->suggestionView()->selectedIndex(), 0);

        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(m_view->suggestionView()->selectedIndex(), 1);
        // While the list is open, Return chooses the highlighted app instead of sending. It
        // inserts the name with a trailing blank, closes the list, clears the stored flag and
        // hands keys back to the field.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_view->inputBar()->messageText(), u"@gmail "_s);
        QVERIFY(!m_view->isShowingAppSuggestions());
        QVERIFY(!QSettings().value(u"showingAppSuggestions"_s).toBool());
        QVERIFY(!m_view->inputBar()->isRoutingKeysToSuggestions());
        QVERIFY(messagePosts().isEmpty());

        // With the list closed, Return sends; the trailing blank is gone from the content, and the
        // mentioned app is the only allowed one.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(messagePosts().size(), 1);
        const QJsonObject body = messagePosts().first().jsonBody();
        QCOMPARE(body.value(u"content"_s).toString(), u"@gmail"_s);
        QCOMPARE(body.value(u"allowed_apps"_s).toArray(), QJsonArray{u"gmail"_s});
    }

    // Mended: Up and Down left the newly highlighted row blank on screen.
    // What the window shows (its backing store) follows the highlight.
    void theHighlightShowsWhereItMoves()
    {
        QTextEdit *field = m_view->inputBar()->textField();
        // A bare '@' lists all three suggestions, one row each.
        QTest::keyClicks(field, u"@"_s);
        AppMentionSuggestionView *list = m_view->suggestionView();
        QVERIFY(list);
        QCOMPARE(list->rows().size(), 3);
        AppSuggestionRow *top = list->rows().at(0);
        AppSuggestionRow *second = list->rows().at(1);
        // Drawn, then settled: the top row highlighted, the second plain.
        QTRY_VERIFY(!near(shownFill(top), shownFill(second)));
        const QRgb highlighted = settledFill(top);
        const QRgb plain = settledFill(second);
        QVERIFY(!near(highlighted, plain));

        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(second->isSelected());

        // After Down the colours swap: the second row shows the highlighted colour and the top row
        // the plain one.
        QTRY_VERIFY(near(shownFill(second), highlighted));
        QTRY_VERIFY(near(shownFill(top), plain));
        // Its name is on it, light on the highlight.
        QVERIFY(distinctColours(shownText(second)) > 2);

        QTest::keyClick(field, Qt::Key_Up);
        QTRY_VERIFY(near(shownFill(top), highlighted));
        QTRY_VERIFY(near(shownFill(second), plain));
    }

    // Down pressed as the list comes in: the row it lands on shows too.
    void aHighlightMovedAsTheListOpensShows()
    {
        QTextEdit *field = m_view->inputBar()->textField();
        // A point 40 pixels above the input bar and 4 in from its left is sampled before the list
        // opens, to learn the window's own colour there.
        const QPoint beside = m_view->inputBar()->mapTo(m_view->window(), QPoint(4, -40));
        const QRgb background =
            m_view->screen()->grabWindow(m_view->window()->winId(), beside.x(), beside.y(), 1, 1).toImage().pixel(0, 0);
        QTest::keyClicks(field, u"@"_s);
        // Down follows '@' at once, while the list is still appearing.
        QTest::keyClick(field, Qt::Key_Down);
        AppMentionSuggestionView *list = m_view->suggestionView();
        QVERIFY(list);
        AppSuggestionRow *top = list->rows().at(0);
        AppSuggestionRow *second = list->rows().at(1);
        QTRY_VERIFY(!near(shownFill(top), shownFill(second)));
        const QRgb highlighted = settledFill(second);
        const QRgb plain = settledFill(top);
        // The highlighted row must differ from the bare window, so it was painted rather than
        // showing what lies behind it.
        QVERIFY(!near(highlighted, background));
        QTest::keyClick(field, Qt::Key_Up);
        QTRY_VERIFY(near(shownFill(top), highlighted));
        QTRY_VERIFY(near(shownFill(second), plain));
    }

    // Tab chooses as Return does; Up on the top row stays there; the text
    // after the cursor stays where it was.
    void tabChoosesInsideTheText()
    {
        QTextEdit *field = m_view->inputBar()->textField();
        QTest::keyClicks(field, u"Ask  later"_s);
        // 'Ask  later' has two blanks; the cursor goes between them, after 'Ask '.
        m_view->inputBar()->setCursorPosition(4);
        QTest::keyClicks(field, u"@sl"_s);
        QVERIFY(m_view->isShowingAppSuggestions());
        // Up on the top row leaves the selection at 0.
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(m_view->suggestionView()->selectedIndex(), 0);
        QTest::keyClick(field, Qt::Key_Tab);
        // '@sl' becomes '@slack ' and the blank that was already there stays, so two blanks
        // follow; the cursor lands after the inserted blank, at 4 + 7 = 11.
        QCOMPARE(m_view->inputBar()->messageText(), u"Ask @slack  later"_s);
        QCOMPARE(m_view->inputBar()->cursorPosition(), 11);
    }

    // The composer's cursor counts code units; mentions count characters.
    void emojiBeforeTheMention()
    {
        QTextEdit *field = m_view->inputBar()->textField();
        const QString emoji = u"\U0001F600"_s;
        // Typed as a keyboard with that key would send it.
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, emoji, Qt::NoModifier);
        QTest::keyClicks(field, u" @gm"_s);
        QVERIFY(m_view->isShowingAppSuggestions());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_view->inputBar()->messageText(), emoji + u" @gmail "_s);
        // The bar's position counts the emoji once (1 + 8 = 9), while the QTextEdit cursor counts
        // both of its code units (2 + 8 = 10).
        QCOMPARE(m_view->inputBar()->cursorPosition(), 9);
        QCOMPARE(field->textCursor().position(), 10);
    }

    // A word that matches nothing opens no list, and Return sends.
    void unmatchedMentionSends()
    {
        QTextEdit *field = m_view->inputBar()->textField();
        QTest::keyClicks(field, u"ping @zz"_s);
        // No app or member matches 'zz', so no list view exists and the stored flag stays false.
        QVERIFY(!m_view->isShowingAppSuggestions());
        QVERIFY(!m_view->suggestionView());
        QVERIFY(!QSettings().value(u"showingAppSuggestions"_s).toBool());
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(messagePosts().size(), 1);
        const QJsonObject body = messagePosts().first().jsonBody();
        QCOMPARE(body.value(u"content"_s).toString(), u"ping @zz"_s);
        // The mentioned word is still passed as an allowed app, although no app by that name was
        // listed.
        QCOMPARE(body.value(u"allowed_apps"_s).toArray(), QJsonArray{u"zz"_s});
    }

    // Escape closes the list; the text stays, the keys are the field's again
    // and Return sends what was typed.
    void escapeClosesAndReturnSends()
    {
        QTextEdit *field = m_view->inputBar()->textField();
        QTest::keyClicks(field, u"hi @gr"_s);
        QVERIFY(m_view->isShowingAppSuggestions());
        // Escape only closes the list; the typed mention stays in the field.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!m_view->isShowingAppSuggestions());
        QVERIFY(!m_view->inputBar()->isRoutingKeysToSuggestions());
        QCOMPARE(m_view->inputBar()->messageText(), u"hi @gr"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(messagePosts().size(), 1);
        QCOMPARE(messagePosts().first().jsonBody().value(u"content"_s).toString(), u"hi @gr"_s);
    }

    // Typing on keeps the open list and its highlight; it narrows in place.
    void narrowingKeepsTheOpenList()
    {
        QTextEdit *field = m_view->inputBar()->textField();
        QTest::keyClicks(field, u"@"_s);
        AppMentionSuggestionView *list = m_view->suggestionView();
        QVERIFY(list);
        // Three rows; two Downs move the selection to the last one, index 2.
        QCOMPARE(list->orderedSuggestions().size(), 3);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        // Typing 's' keeps the same list object and narrows it to slack alone, but the selection
        // stays at 2, past its only row.
        QTest::keyClicks(field, u"s"_s);
        QCOMPARE(m_view->suggestionView(), list);
        QCOMPARE(list->orderedSuggestions().size(), 1);
        QCOMPARE(list->selectedIndex(), 2);
        // Nothing is highlighted: Return chooses nothing and sends nothing.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_view->inputBar()->messageText(), u"@s"_s);
        QVERIFY(messagePosts().isEmpty());
        // Two Ups bring the selection from 2 to 0, onto slack, so Return now chooses it.
        QTest::keyClick(field, Qt::Key_Up);
        QTest::keyClick(field, Qt::Key_Up);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_view->inputBar()->messageText(), u"@slack "_s);
    }

private:
    // A pixel of the row's fill as the window shows it, right of its name.
    QRgb shownFill(QWidget *row) const
    {
        // Samples 12 pixels in from the row's right edge at half its height, mapped into window
        // coordinates because the grab reads the whole window.
        const QPoint at = row->mapTo(m_view->window(), QPoint(row->width() - 12, row->height() / 2));
        const QImage shown = m_view->screen()->grabWindow(m_view->window()->winId(), at.x(), at.y(), 1, 1).toImage();
        // A failed grab reads as 0, which the callers compare like any other colour.
        return shown.isNull() ? 0 : shown.pixel(0, 0);
    }

    // The fill once the list's entrance and the row's fade have ended.
    QRgb settledFill(QWidget *row) const
    {
        // Samples again and again until five readings in a row match the one before; if qWaitFor
        // runs out of time first, the last reading is returned anyway.
        QRgb last = shownFill(row);
        int steady = 0;
        (void)QTest::qWaitFor([&] {
            const QRgb now = shownFill(row);
            steady = now == last ? steady + 1 : 0;
            last = now;
            return steady >= 5;
        });
        return last;
    }

    // Equal but for the rounding of a blend.
    static bool near(QRgb a, QRgb b)
    {
        // Red, green and blue may each differ by up to 3, and alpha is ignored; for example
        // 0x808080 and 0x838180 are near, but 0x808080 and 0x848080 are not.
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3
            && std::abs(qBlue(a) - qBlue(b)) <= 3;
    }

    static int distinctColours(const QImage &image)
    {
        // Counts unique pixel values, so a flat fill gives 1.
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y));
        return int(seen.size());
    }

    QImage shownText(AppSuggestionRow *row) const
    {
        // Grabs the name label's rectangle from the screen, placed by mapping its top-left corner
        // through the row into the window.
        const QRect name = row->nameLabel()->geometry();
        const QPoint at = row->mapTo(m_view->window(), name.topLeft());
        return m_view->screen()->grabWindow(m_view->window()->winId(), at.x(), at.y(), name.width(), name.height()).toImage();
    }

    QList<FakeBackend::Request> messagePosts()
    {
        QList<FakeBackend::Request> posts;
        // Only POSTs to this chat's messages path count as sends; other requests to that path are
        // skipped.
        for (const FakeBackend::Request &request : m_fixture.backend().requestsTo(messagesPath)) {
            if (request.method == "POST")
                posts.append(request);
        }
        return posts;
    }

    // Started once in initTestCase and shared by every test.
    AppStateFixture m_fixture;
    SignedInAccount m_account;
    // Rebuilt in init and destroyed in cleanup, view first.
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<ChatView> m_view;
};

QTEST_MAIN(ChatComposerMentionsTests)
#include "ChatComposerMentionsTests.moc"
