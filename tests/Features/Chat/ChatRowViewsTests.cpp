/*
 * Tests for the chat row widgets: the markdown-to-HTML converter, message bubbles, the cooking
 * indicator, the connection dot, tool result cards and the thinking group. Most tests build a view
 * around shared data, such as a ChatBubbleData row, an AppState store or the process-wide
 * EventBus. They then change that data and check that the view's child labels follow without being
 * rebuilt. Children are located with findChild by object name, so renaming a child's objectName
 * breaks these checks. Several tests show windows and wait on timers or queued events, so they
 * rely on a widget application and a running event loop.
 */
#include "API/Backend/SSE/EventBus.h"
#include "AppState/AppState.h"
#include "Features/Chat/Views/ConnectionDotView.h"
#include "Features/Chat/Views/CookingIndicatorView.h"
#include "Features/Chat/Views/MarkdownText.h"
#include "Features/Chat/Views/MessageBubbleView.h"
#include "Features/Chat/Views/ThinkingGroupView.h"
#include "Features/Chat/Views/ThinkingStepItem.h"
#include "Features/Chat/Views/ToolCardView.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

class ChatRowViewsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points QStandardPaths at separate test locations, and the organization and
        // application names scope those locations, so nothing written through standard paths lands
        // in the user's real directories.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ChatRowViewsTests"));
    }

    // Each row gives a markdown input, a fragment the produced HTML must contain, and a fragment
    // it must not contain. A heading stays as typed text, and spacing is kept through a pre-wrap
    // style rather than paragraph tags.
    void markdown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedInside");
        QTest::addColumn<QString>("mustNotContain");

        QTest::newRow("html is escaped") << "<b>x</b> & <script>" << "&lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;"
                                        << "<script>";
        QTest::newRow("strong") << "a **bold** b" << "a <b>bold</b> b" << "**";
        QTest::newRow("emphasis") << "an *em* and _em_" << "an <i>em</i> and <i>em</i>" << "*em*";
        QTest::newRow("strike") << "~~gone~~" << "<s>gone</s>" << "~~";
        // Inside backticks the asterisks stay literal, yet angle brackets are still turned into
        // entities.
        QTest::newRow("code keeps marks") << "`**raw** <x>`" << "<code>**raw** &lt;x&gt;</code>" << "<b>";
        // The C++ literal holds a backslash followed by the letter n, not a newline character; the
        // converter turns that two-character pair into a line break.
        QTest::newRow("escaped backslash-n breaks line") << "one\\ntwo" << "one<br/>two" << "\\n";
        QTest::newRow("heading as typed") << "# Title" << "# Title" << "<h1>";
        QTest::newRow("whitespace kept") << "a   b" << "white-space: pre-wrap" << "<p>";
        // The ampersand inside the URL appears as &amp; in the href, so attribute text is escaped
        // like body text.
        QTest::newRow("https link") << "[site](https://example.com/a?b=1&c=2)"
                                    << "<a href=\"https://example.com/a?b=1&amp;c=2\"" << "[site]";
        QTest::newRow("mailto link") << "[mail](mailto:a@example.com)" << "<a href=\"mailto:a@example.com\"" << "[mail]";
        // Links whose scheme is javascript: or file: keep their typed form and produce no anchor
        // tag; in these cases only https and mailto become anchors.
        QTest::newRow("javascript link stays text") << "[x](javascript:alert(1))" << "[x](javascript:alert(1))"
                                                    << "<a ";
        QTest::newRow("file link stays text") << "[x](file:///etc/passwd)" << "[x](file:///etc/passwd)" << "<a ";
        // The double quote in the URL must come out as &quot; so it cannot close the href
        // attribute and start a new attribute.
        QTest::newRow("quote cannot leave href") << "[x](https://e.com/\"onmouseover=\"y)" << "&quot;onmouseover"
                                                 << "\"onmouseover";
        // Image syntax is not rendered: no img element appears and the text stays as typed.
        QTest::newRow("image syntax stays text") << "![pic](https://e.com/p.png)" << "![pic](https://e.com/p.png)"
                                                 << "<img";
    }

    void markdown()
    {
        QFETCH(QString, text);
        QFETCH(QString, expectedInside);
        QFETCH(QString, mustNotContain);
        // qPrintable(html) prints the whole produced HTML when either check fails, so a failing
        // row shows what the converter actually emitted.
        const QString html = MarkdownText::toRichText(text);
        QVERIFY2(html.contains(expectedInside), qPrintable(html));
        QVERIFY2(!html.contains(mustNotContain), qPrintable(html));
    }

    // The bubble holds the same shared row as the test, so setMessage on the row must update the
    // label in place. The sender label is plain text, so the markup in the name is shown
    // literally. Attachment widgets are found by attachment id: a1 is https, a2 is http, a3 is a
    // local file.
    void bubbleFollowsItsRowAndLoadsOnlySafeImages()
    {
        const QList<ImageAttachment> attachments{
            ImageAttachment(QStringLiteral("a1"), QStringLiteral("https://e.com/1.png"), QStringLiteral("image"), {}),
            ImageAttachment(QStringLiteral("a2"), QStringLiteral("http://e.com/2.png"), QStringLiteral("image"), {}),
            ImageAttachment(QStringLiteral("a3"), QStringLiteral("file:///tmp/3.png"), QStringLiteral("image"), {}),
        };
        // The third constructor argument is false here and true for the own row below; the ninth
        // is the sender name, given markup on purpose.
        auto row = std::make_shared<ChatBubbleData>(QStringLiteral("m1"), QStringLiteral("first"), false,
                                                    QDateTime::currentDateTimeUtc(), false, std::nullopt,
                                                    std::nullopt, std::nullopt, QStringLiteral("<i>Ann</i>"),
                                                    std::nullopt, attachments);
        MessageBubbleView bubble(row);
        auto *text = bubble.findChild<QLabel *>(QStringLiteral("messageText"));
        QVERIFY(text);
        QVERIFY(text->text().contains(QStringLiteral("first")));

        // The new text is converted through the same markdown path, so bold markers become a <b>
        // element.
        row->setMessage(QStringLiteral("**second**"));
        QVERIFY(text->text().contains(QStringLiteral("<b>second</b>")));

        auto *name = bubble.findChild<QLabel *>(QStringLiteral("senderName"));
        QVERIFY(name);
        QCOMPARE(name->textFormat(), Qt::PlainText);
        // Only the https picture of a received row may load.
        QVERIFY(bubble.findChild<QWidget *>(QStringLiteral("a1")));
        QVERIFY(!bubble.findChild<QWidget *>(QStringLiteral("a2")));
        QVERIFY(!bubble.findChild<QWidget *>(QStringLiteral("a3")));

        // The user's own unsent row may show the local file it is uploading,
        // but never shows a writer's name.
        auto own = std::make_shared<ChatBubbleData>(QStringLiteral("temp-1"), QStringLiteral("mine"), true,
                                                    QDateTime::currentDateTimeUtc(), false, std::nullopt,
                                                    std::nullopt, std::nullopt, QStringLiteral("Me"), std::nullopt,
                                                    attachments);
        MessageBubbleView ownBubble(own);
        QVERIFY(ownBubble.findChild<QWidget *>(QStringLiteral("a3")));
        QVERIFY(!ownBubble.findChild<QLabel *>(QStringLiteral("senderName")));
        // Once the row's id moves off its temporary value, the local-file attachment widget goes
        // away, so the view also reacts to id changes on the row.
        own->setMessageId(QStringLiteral("confirmed"));
        QVERIFY(!ownBubble.findChild<QWidget *>(QStringLiteral("a3")));
    }

    // A short message keeps to one line; a long one fills the row, then wraps.
    void bubbleTakesTheWidthItsTextNeeds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("short") << QStringLiteral("Plan my week around my meetings") << false;
        // The sentence is 25 characters long, so forty repeats give 1000 characters, which cannot
        // fit on one line inside an 800 pixel window.
        QTest::newRow("long") << QStringLiteral("A sentence that goes on. ").repeated(40) << true;
    }
    void bubbleTakesTheWidthItsTextNeeds()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        // The host is 800 by 600 with a trailing stretch, so the bubble gets its natural height
        // instead of being stretched to fill the column.
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto row = std::make_shared<ChatBubbleData>(QStringLiteral("m1"), text, true, QDateTime::currentDateTimeUtc(),
                                                    false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt);
        auto *bubble = new MessageBubbleView(row, &host);
        column->addWidget(bubble);
        column->addStretch();
        host.resize(800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *label = bubble->findChild<QLabel *>(QStringLiteral("messageText"));
        QTRY_VERIFY(label->width() > 0);
        // Waiting a little after the label first gets a width lets any follow-up layout pass
        // settle before sizes are read.
        QTest::qWait(50);
        const int lineHeight = label->fontMetrics().lineSpacing();
        // Two line spacings is the threshold: the short text must stay under it, and the long text
        // must reach it.
        QCOMPARE(label->height() >= 2 * lineHeight, wraps);
        QVERIFY(label->width() <= 800);
        // A wrapped bubble must use most of the row, at over 600 of the 800 pixels, rather than
        // wrapping at a narrow width.
        if (wraps)
            QVERIFY(label->width() > 600);
        // Nothing of the text is cut off.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
    }

    // Fractional seconds are cut, not rounded (59.9 gives 59s). From 60 the text is minutes plus
    // seconds (125 gives 2m 5s). Hours are never used, so three hours, 10800 seconds, reads 180m
    // 0s.
    void cookingElapsedText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0s";
        QTest::newRow("fraction cut") << 59.9 << "59s";
        QTest::newRow("one minute") << 60.0 << "1m 0s";
        QTest::newRow("minutes and seconds") << 125.0 << "2m 5s";
        QTest::newRow("no hours") << 3 * 3600.0 << "180m 0s";
    }

    void cookingElapsedText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(CookingIndicatorView::elapsedText(seconds), expected);
        // labelText puts the elapsed text into the full sentence; the check runs for every elapsed
        // value in the table.
        QCOMPARE(CookingIndicatorView::labelText(expected), QStringLiteral("Kestrin is cooking (%1)...").arg(expected));
    }

    // The store's clock is fixed at start and the indicator's clock is start plus 12 seconds, so
    // once processing begins the elapsed time is exactly 12s whenever it is read.
    void cookingLabelTicksAndResets()
    {
        const QDateTime start = QDateTime::currentDateTimeUtc();
        AppState::Services services;
        services.clock = [start] { return start; };
        AppState store(services);
        CookingIndicatorView indicator(store, [start] { return start.addSecs(12); }, nullptr);
        indicator.show();
        QCOMPARE(indicator.text(), QStringLiteral("Kestrin is cooking..."));
        // No start time yet: ticks change nothing.
        QTest::qWait(1100);
        QCOMPARE(indicator.text(), QStringLiteral("Kestrin is cooking..."));

        store.beginOptimisticProcessing();
        // The retrying compare allows up to 2.5 seconds for the indicator's timer to apply the
        // elapsed text.
        QTRY_COMPARE_WITH_TIMEOUT(indicator.text(), QStringLiteral("Kestrin is cooking (12s)..."), 2500);
        store.stopProcessing();
        // A plain compare, not a retry: stopping must reset the text at once and stop the timer.
        QCOMPARE(indicator.text(), QStringLiteral("Kestrin is cooking..."));
        QVERIFY(!indicator.isTicking());
    }

    void connectionDot_data()
    {
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("pulsing");
        QTest::addColumn<QString>("tooltip");
        // Connecting and reconnecting share one colour and both pulse; the settled states do not
        // pulse.
        QTest::newRow("connecting") << ConnectionStatus::connecting << QColor(255, 204, 0) << true << "Connecting...";
        QTest::newRow("connected") << ConnectionStatus::connected << QColor(52, 199, 89) << false << "Connected";
        QTest::newRow("reconnecting") << ConnectionStatus::reconnecting << QColor(255, 204, 0) << true
                                      << "Reconnecting...";
        QTest::newRow("disconnected") << ConnectionStatus::disconnected << QColor(255, 59, 48) << false
                                      << "Disconnected";
    }

    void connectionDot()
    {
        QFETCH(ConnectionStatus, status);
        QFETCH(QColor, colour);
        QFETCH(bool, pulsing);
        QFETCH(QString, tooltip);
        // EventBus is shared across data rows, so each row first resets it to disconnected and
        // creates the dot from that same starting state.
        EventBus::shared().setConnectionStatus(ConnectionStatus::disconnected);
        ConnectionDotView dot;
        dot.show();
        EventBus::shared().setConnectionStatus(status);
        // A retry is used because the status change may reach the dot through queued delivery.
        QTRY_COMPARE(dot.connectionStatus(), status);
        QCOMPARE(ConnectionDotView::colorFor(dot.connectionStatus()), colour);
        QCOMPARE(dot.isPulsing(), pulsing);
        QCOMPARE(dot.toolTip(), tooltip);

        // Off screen it stops listening.
        dot.hide();
        // The status flips to a value different from the current one (connected and disconnected
        // swap), so a dot still listening would show the change.
        EventBus::shared().setConnectionStatus(status == ConnectionStatus::connected ? ConnectionStatus::disconnected
                                                                                     : ConnectionStatus::connected);
        // processEvents delivers any queued update; the dot keeping its old status shows that it
        // stopped listening when hidden.
        QCoreApplication::processEvents();
        QCOMPARE(dot.connectionStatus(), status);
    }

    void toolCard_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        // Empty content gives no fold button; the failure row uses 250 characters so there is more
        // text than the preview shows.
        QTest::newRow("success, empty") << true << QString() << "Tool Result";
        QTest::newRow("failure, long") << false << QString(250, QLatin1Char('x')) << "Tool Failed";
    }

    void toolCard()
    {
        QFETCH(bool, success);
        QFETCH(QString, content);
        QFETCH(QString, title);
        ToolCardView card(std::make_shared<const ToolResultDisplay>(QStringLiteral("r"), QStringLiteral("u"), content,
                                                                    success, QDateTime::currentDateTimeUtc()));
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("statusTitle"))->text(), title);
        auto *fold = card.findChild<QWidget *>(QStringLiteral("foldButton"));
        QCOMPARE(fold != nullptr, !content.isEmpty());
        if (!fold)
            return;
        // This relies on 250 characters being more than previewLength, so that the preview is cut
        // to exactly that length.
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("preview"))->text().size(), ToolCardView::previewLength);
        auto *full = card.findChild<QLabel *>(QStringLiteral("fullText"));
        QVERIFY(full->isHidden());
        // The full text stays hidden until expanded, and then it shows the content unchanged.
        card.setExpanded(true);
        QVERIFY(!full->isHidden());
        QCOMPARE(full->text(), content);
    }

    void thinkingGroupFollowsTheStore()
    {
        AppState store;
        // Starting with no remembered step ids makes the group start folded.
        store.setExpandedToolThinking({});
        QList<ChatEventItem> steps;
        for (const char *id : {"s1", "s2", "s3"})
            steps.append(ChatEventItem::toolUse(std::make_shared<ToolUseDisplay>(
                QString::fromLatin1(id), QStringLiteral("tool"), QJsonObject(), QStringLiteral("step"), false,
                QDateTime::currentDateTimeUtc())));
        ThinkingGroupView group(steps, store);
        QVERIFY(!group.isExpanded());

        // Toggling writes every step id of the group into the store's expanded set and marks each
        // step object expanded.
        group.toggle();
        QVERIFY(group.isExpanded());
        QCOMPARE(store.expandedToolThinking(), (QSet<QString>{"s1", "s2", "s3"}));
        QCOMPARE(group.stepItems().size(), 3);
        // Only the final step item is flagged last.
        QVERIFY(!group.stepItems()[1]->isLast());
        QVERIFY(group.stepItems()[2]->isLast());
        // steps holds shared pointers to the same ToolUseDisplay objects the group uses, so the
        // step's expanded flag is seen through the test's own list.
        QVERIFY(steps[0].asToolUse()->isExpanded());

        // The store folding the group (another party's message) folds it here.
        store.setExpandedToolThinking({});
        QVERIFY(!group.isExpanded());
        QVERIFY(!steps[2].asToolUse()->isExpanded());

        // A group built while one step id is remembered starts open.
        store.setExpandedToolThinking({QStringLiteral("s2")});
        // One remembered id, s2, is enough to open the whole group when it is built, and it marks
        // all its steps expanded.
        ThinkingGroupView reopened(steps, store);
        QVERIFY(reopened.isExpanded());
        QVERIFY(steps[0].asToolUse()->isExpanded());
    }
};

QTEST_MAIN(ChatRowViewsTests)
#include "ChatRowViewsTests.moc"
