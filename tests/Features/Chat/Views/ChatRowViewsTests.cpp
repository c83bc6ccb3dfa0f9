/*
 * Qt Test suite for the chat timeline's row widgets. It covers the markdown-to-rich-text
 * conversion, how a bubble sizes, wraps, pages and copies its text, image decoding and failed
 * image loads, the wrapper that passes editing state on, the loading label's elapsed-time text,
 * the connection dot and tool-result cards, and the grouped thinking view kept in step with the
 * store. The helpers in the anonymous namespace build a received text row and a bubble shown in a
 * sized column. laidOutLines repeats the label's text layout so tests can check line geometry that
 * QLabel does not expose. Some tests share process-wide state (the EventBus singleton and the
 * clipboard), so each sets what it needs before it acts.
 */
#include "API/Backend/SSE/EventBus.h"
#include "AppState/AppState.h"
#include "FakeBackend.h"

#include "Features/Chat/Views/ChatBubble.h"
#include "Features/Chat/Views/ChatBubbleWrapper.h"
#include "Features/Chat/Views/ChatImageView.h"
#include "Features/Chat/Views/ConnectionStatusDot.h"
#include "Features/Chat/Views/FormattedTextView.h"
#include "Features/Chat/Views/GroupedThinkingView.h"
#include "Features/Chat/Views/LoadingSpinner.h"
#include "Features/Chat/Views/MarkdownText.h"
#include "Features/Chat/Views/TimelineThinkingItem.h"
#include "Features/Chat/Views/ToolResultView.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// Builds a row with id "m1", the current time and the given text and attachments. The third
// argument is false here; the own-row cases below pass true, so this is a received message.
ChatBubbleDataPtr textRow(const QString &text, const std::optional<QList<ImageAttachment>> &attachments = std::nullopt)
{
    // The positional nullopts leave the row's optional fields unset. Only the trailing attachments
    // argument varies between callers.
    return std::make_shared<ChatBubbleData>(QStringLiteral("m1"), text, false, QDateTime::currentDateTimeUtc(), false,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            attachments);
}

// The label's text laid out the way QLabel lays it out (word wrap at the
// label's width), line by line in the label's coordinates.
struct LaidOutLine
{
    // Line box in label coordinates, used for the overlap and height checks.
    QRectF rect;
    // Width the line's glyphs actually take, which can exceed the wrap width when a word cannot
    // break. The wrap tests compare this to the label's contents width.
    qreal naturalWidth = 0;
};

// Takes the label by reference and reads only its font, text and contentsRect. The label must
// already be laid out, or the wrap width is wrong.
QList<LaidOutLine> laidOutLines(const QLabel &label)
{
    QTextDocument document;
    document.setDefaultFont(label.font());
    // A zero margin keeps line positions relative to the contents rect's origin rather than
    // shifted by the document's default margin.
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    document.setHtml(label.text());
    // Wraps at the label's contents width, not its full width, so frame margins don't widen the
    // lines.
    document.setTextWidth(label.contentsRect().width());
    document.size(); // lays the text out
    QList<LaidOutLine> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        // Each block's layout positions its lines relative to the block. Adding the block's
        // position puts every line in one coordinate space, so lines from different blocks (for
        // example, fenced code) can be compared.
        const QPointF origin = layout->position();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            lines.append({line.rect().translated(origin), line.naturalTextWidth()});
        }
    }
    // Lines are in document order, so the last entry is the bottom of the text.
    return lines;
}

// A bubble in a column of the given width, shown and laid out.
struct ShownBubble
{
    // The host widget owns both the layout and the bubble through Qt parenting. The trailing
    // stretch pins the bubble to the top at its natural height instead of filling 500 px. The
    // default width of 420 is the bound the wrap tests check against.
    explicit ShownBubble(ChatBubbleDataPtr row, int width = 420)
    {
        auto *column = new QVBoxLayout(&host);
        bubble = new ChatBubble(std::move(row), &host);
        column->addWidget(bubble);
        column->addStretch();
        host.resize(width, 500);
        host.show();
        // Null if the bubble has no child named "messageText"; callers dereference it without
        // checking.
        label = bubble->findChild<QLabel *>(QStringLiteral("messageText"));
    }
    QWidget host;
    ChatBubble *bubble = nullptr;
    QLabel *label = nullptr;
};

} // namespace

// Each private slot runs as a test case. Slots ending in _data supply rows for the slot of the
// same name without the suffix.
class ChatRowViewsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all cases.
    void initTestCase()
    {
        // Test mode redirects QStandardPaths locations to test-only directories, so anything saved
        // (for example, by AppState) stays out of the user's real data.
        QStandardPaths::setTestModeEnabled(true);
        // These names feed the standard paths, keeping this suite's files apart from other
        // suites'.
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ChatRowViewsTests"));
    }

    // Each row gives an input, a substring the HTML must contain, and one it must not contain.
    void markdown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedInside");
        QTest::addColumn<QString>("mustNotContain");

        // Raw HTML in a message must come out as entities, never as live tags.
        QTest::newRow("html is escaped") << "<b>x</b> & <script>" << "&lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;"
                                        << "<script>";
        QTest::newRow("strong") << "a **bold** b" << "a <b>bold</b> b" << "**";
        QTest::newRow("emphasis") << "an *em* and _em_" << "an <i>em</i> and <i>em</i>" << "*em*";
        QTest::newRow("strike") << "~~gone~~" << "<s>gone</s>" << "~~";
        QTest::newRow("code keeps marks") << "`**raw** <x>`" << "<code>**raw** &lt;x&gt;</code>" << "<b>";
        // The input holds a literal backslash followed by n, not a newline character. The test
        // expects it to become a line break.
        QTest::newRow("escaped backslash-n breaks line") << "one\\ntwo" << "one<br/>two" << "\\n";
        // Headings are not converted; the hash stays as text.
        QTest::newRow("heading as typed") << "# Title" << "# Title" << "<h1>";
        // Runs of spaces survive because the text is wrapped in pre-wrap styling rather than
        // paragraphs.
        QTest::newRow("whitespace kept") << "a   b" << "white-space: pre-wrap" << "<p>";
        // The ampersand inside the URL must be entity-escaped within the href attribute.
        QTest::newRow("https link") << "[site](https://example.com/a?b=1&c=2)"
                                    << "<a href=\"https://example.com/a?b=1&amp;c=2\"" << "[site]";
        QTest::newRow("mailto link") << "[mail](mailto:a@example.com)" << "<a href=\"mailto:a@example.com\"" << "[mail]";
        // Only some schemes become links. Here and on the file row, the whole markdown stays as
        // literal text with no anchor.
        QTest::newRow("javascript link stays text") << "[x](javascript:alert(1))" << "[x](javascript:alert(1))"
                                                    << "<a ";
        QTest::newRow("file link stays text") << "[x](file:///etc/passwd)" << "[x](file:///etc/passwd)" << "<a ";
        // A double quote in the URL is escaped as &quot;, so it cannot close the href attribute
        // and start a new attribute.
        QTest::newRow("quote cannot leave href") << "[x](https://e.com/\"onmouseover=\"y)" << "&quot;onmouseover"
                                                 << "\"onmouseover";
        QTest::newRow("image syntax stays text") << "![pic](https://e.com/p.png)" << "![pic](https://e.com/p.png)"
                                                 << "<img";
        QTest::newRow("emphasis nests") << "**a *b* c**" << "<b>a <i>b</i> c</b>" << "*";
        // Underscores between word characters do not start emphasis.
        QTest::newRow("underscores inside names") << "snake_case_name" << "snake_case_name" << "<i>";
        QTest::newRow("strong around a link") << "**see [x](https://e.com)**" << "<b>see <a href=\"https://e.com\""
                                              << "**";
        // The strong span closes before the underscore pair would. The test expects the
        // underscores to stay literal rather than open an italic span that crosses the bold one.
        QTest::newRow("crossing marks stay nested") << "**a _b** c_" << "<b>a _b</b> c_" << "<i>";
        QTest::newRow("a run of stars stays as typed") << "*****" << "*****" << "<b>";
    }

    // Converts each row's text and prints the HTML when either check fails.
    void markdown()
    {
        QFETCH(QString, text);
        QFETCH(QString, expectedInside);
        QFETCH(QString, mustNotContain);
        const QString html = MarkdownText::toRichText(text);
        QVERIFY2(html.contains(expectedInside), qPrintable(html));
        QVERIFY2(!html.contains(mustNotContain), qPrintable(html));
    }

    // Text that made the old patterns back-track: each renders in one pass
    // and shows every character it should.
    void markdownStaysLinearAndKeepsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Each row's input is built from tens of thousands of repeats of an unclosed or closed
        // mark. The second column is the expected plain text: identical to the input for unclosed
        // marks, since none of them pair.
        QTest::newRow("open underscores") << QStringLiteral(" __a").repeated(40'000)
                                          << QStringLiteral(" __a").repeated(40'000);
        QTest::newRow("stars") << QStringLiteral("*").repeated(80'000) << QStringLiteral("*").repeated(80'000);
        QTest::newRow("open images") << QStringLiteral("![").repeated(60'000) << QStringLiteral("![").repeated(60'000);
        QTest::newRow("open links") << QStringLiteral("[a](").repeated(40'000)
                                    << QStringLiteral("[a](").repeated(40'000);
        QTest::newRow("open strong") << QStringLiteral("**a ").repeated(40'000)
                                     << QStringLiteral("**a ").repeated(40'000);
        // Closed strong pairs are rendered, so the plain text loses every "**". For example,
        // "**a** " becomes "a ".
        QTest::newRow("closed strong") << QStringLiteral("**a** ").repeated(30'000)
                                       << QStringLiteral("a ").repeated(30'000);
    }
    void markdownStaysLinearAndKeepsText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QElapsedTimer clock;
        clock.start();
        // Timed around the conversion alone; the document parse below is not timed.
        const QString html = MarkdownText::toRichText(text);
        // The old patterns took 18 s on the first row; one pass takes a few
        // milliseconds, so this bound only fails on a quadratic path.
        QVERIFY2(clock.elapsed() < 3'000, qPrintable(QString::number(clock.elapsed())));
        QTextDocument document;
        document.setHtml(html);
        // Round-trips through QTextDocument so the check sees the visible characters, not the
        // markup.
        QCOMPARE(document.toPlainText(), shown);
    }

    // The bubble first shows only a prefix of a long message, and each press of the showMore
    // button reveals more.
    void longMessageShowsItsStartAndMoreOnRequest()
    {
        // longMessageStep repeats of the 5-character "word " make the text exceed several steps,
        // with "END" only at the very end.
        const QString text = QStringLiteral("word ").repeated(int(ChatBubble::longMessageStep)) + QStringLiteral("END");
        ShownBubble shown(textRow(text));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
        auto *more = shown.bubble->findChild<QPushButton *>(QStringLiteral("showMore"));
        QVERIFY(more);
        QVERIFY(more->isVisible());
        // The marker is beyond the first page, so it must be hidden before any click.
        QVERIFY(!shown.label->text().contains(QStringLiteral("END")));
        int clicks = 0;
        // Clicks until the button hides, capped at 10 so a button that never hides fails the count
        // instead of looping forever.
        while (more->isVisible() && clicks < 10) {
            QTest::mouseClick(more, Qt::LeftButton);
            ++clicks;
        }
        // The first view holds 10,000 characters and each click adds 10,000: 20k, 30k, 40k, 50k,
        // 60k. Only the fifth click covers character 50,003.
        QCOMPARE(clicks, 5); // 50,003 characters, 10,000 at a time
        QVERIFY(shown.label->text().contains(QStringLiteral("END")));

        // A short message has no button.
        ShownBubble brief(textRow(QStringLiteral("hello")));
        QVERIFY(QTest::qWaitForWindowExposed(&brief.host));
        // The button exists even for short text but stays hidden. The test dereferences it without
        // checking that it was found.
        QVERIFY(!brief.bubble->findChild<QPushButton *>(QStringLiteral("showMore"))->isVisible());
    }

    // A picture is kept at the size its box shows, however large the file.
    void picturesAreDecodedAtTheirShownSize_data()
    {
        // Original size, the expected decoded size, and the encoder format.
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("kept");
        QTest::addColumn<QByteArray>("format");
        // The rows expect the shorter side to become 440 with the aspect ratio kept. For example,
        // 3000 → 440 scales 4000 to 586.67, which rounds to 587. The small picture is not
        // enlarged.
        QTest::newRow("large photo") << QSize(4000, 3000) << QSize(587, 440) << QByteArray("JPG");
        QTest::newRow("large screenshot") << QSize(3000, 4000) << QSize(440, 587) << QByteArray("PNG");
        QTest::newRow("small stays") << QSize(300, 200) << QSize(300, 200) << QByteArray("PNG");
    }
    void picturesAreDecodedAtTheirShownSize()
    {
        QFETCH(QSize, original);
        QFETCH(QSize, kept);
        QFETCH(QByteArray, format);
        QImage picture(original, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QBuffer file;
        // An in-memory buffer stands in for a file. The seek back to the start is needed because
        // saving leaves the position at the end.
        file.open(QIODevice::ReadWrite);
        QVERIFY(picture.save(&file, format.constData()));
        file.seek(0);
        const QImage shown = ChatImageView::decodeForDisplay(file);
        QCOMPARE(shown.size(), kept);

        QBuffer garbage;
        // Undecodable bytes must give a null image rather than a partially filled one.
        garbage.setData("not a picture");
        garbage.open(QIODevice::ReadOnly);
        QVERIFY(ChatImageView::decodeForDisplay(garbage).isNull());
    }

    // The bubble listens to its row's changes, shows the sender name as plain text, and filters
    // attachment URLs differently for received and own rows.
    void bubbleFollowsItsRowAndLoadsOnlySafeImages()
    {
        // Attachment ids double as the object names of their image children, so findChild by id
        // tells whether each one was created.
        const QList<ImageAttachment> attachments{
            ImageAttachment(QStringLiteral("a1"), QStringLiteral("https://e.com/1.png"), QStringLiteral("image"), {}),
            ImageAttachment(QStringLiteral("a2"), QStringLiteral("http://e.com/2.png"), QStringLiteral("image"), {}),
            ImageAttachment(QStringLiteral("a3"), QStringLiteral("file:///tmp/3.png"), QStringLiteral("image"), {}),
        };
        auto row = std::make_shared<ChatBubbleData>(QStringLiteral("m1"), QStringLiteral("first"), false,
                                                    QDateTime::currentDateTimeUtc(), false, std::nullopt,
                                                    std::nullopt, std::nullopt, QStringLiteral("<i>Ann</i>"),
                                                    std::nullopt, attachments);
        // Not shown on screen; the label text and children are checked directly.
        ChatBubble bubble(row);
        auto *text = bubble.findChild<QLabel *>(QStringLiteral("messageText"));
        QVERIFY(text);
        QVERIFY(text->text().contains(QStringLiteral("first")));

        // The label is read right after the call, so the test expects it to update synchronously,
        // with markdown applied.
        row->setMessage(QStringLiteral("**second**"));
        QVERIFY(text->text().contains(QStringLiteral("<b>second</b>")));

        auto *name = bubble.findChild<QLabel *>(QStringLiteral("senderName"));
        QVERIFY(name);
        // The name contains HTML tags. Plain-text format makes them display literally instead of
        // rendering.
        QCOMPARE(name->textFormat(), Qt::PlainText);
        // Only the https picture of a received row may load.
        QVERIFY(bubble.findChild<QWidget *>(QStringLiteral("a1")));
        // Plain http is refused, just like file URLs, for received rows.
        QVERIFY(!bubble.findChild<QWidget *>(QStringLiteral("a2")));
        QVERIFY(!bubble.findChild<QWidget *>(QStringLiteral("a3")));

        // The user's own unsent row may show the local file it is uploading,
        // but never shows a writer's name.
        auto own = std::make_shared<ChatBubbleData>(QStringLiteral("temp-1"), QStringLiteral("mine"), true,
                                                    QDateTime::currentDateTimeUtc(), false, std::nullopt,
                                                    std::nullopt, std::nullopt, QStringLiteral("Me"), std::nullopt,
                                                    attachments);
        // Third argument true and a "temp-1" id mark this as the user's own row not yet confirmed.
        ChatBubble ownBubble(own);
        QVERIFY(ownBubble.findChild<QWidget *>(QStringLiteral("a3")));
        QVERIFY(!ownBubble.findChild<QLabel *>(QStringLiteral("senderName")));
        // Once the row gets a server id, the local-file attachment child must be gone.
        own->setMessageId(QStringLiteral("confirmed"));
        QVERIFY(!ownBubble.findChild<QWidget *>(QStringLiteral("a3")));
    }

    // The timeline's row hands its row and the field being edited to the
    // bubble, and later changes of that field reach the bubble alone.
    void wrapperPassesRowAndEditingFieldToItsBubble()
    {
        // The wrapper builds a bubble under the given parent and later forwards changes of the
        // field being edited.
        const ChatBubbleDataPtr row = textRow(QStringLiteral("hello"));
        QWidget host;
        ChatBubble *bubble = ChatBubbleWrapper::build(row, QStringLiteral("field-1"), &host);
        QCOMPARE(bubble->parentWidget(), &host);
        QCOMPARE(bubble->data(), row);
        QCOMPARE(bubble->editingFieldId(), std::optional<QString>(QStringLiteral("field-1")));

        // Spy attached after build, so only changes made by passOn are counted.
        QSignalSpy changed(bubble, &ChatBubble::editingFieldIdChanged);
        ChatBubbleWrapper::passOn(bubble, std::nullopt);
        QCOMPARE(bubble->editingFieldId(), std::nullopt);
        QCOMPARE(changed.size(), 1);
        // Passing the same value again must not emit, so the count stays at 1.
        ChatBubbleWrapper::passOn(bubble, std::nullopt);
        QCOMPARE(changed.size(), 1);

        // Any other entry of the timeline is left as it is.
        QWidget separator;
        // A plain widget and a null pointer are both accepted without effect. passOn only acts on
        // ChatBubble instances.
        ChatBubbleWrapper::passOn(&separator, QStringLiteral("field-2"));
        ChatBubbleWrapper::passOn(nullptr, QStringLiteral("field-2"));
        QCOMPARE(bubble->editingFieldId(), std::nullopt);
    }

    // A short message keeps to one line; a long one fills the row, then wraps.
    void bubbleTakesTheWidthItsTextNeeds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("short") << QStringLiteral("Plan my week around my meetings") << false;
        QTest::newRow("long") << QStringLiteral("A sentence that goes on. ").repeated(40) << true;
    }
    // A wide host (800 px) separates a short one-line bubble from a long one that fills the row.
    void bubbleTakesTheWidthItsTextNeeds()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        // Third argument true: an own message. Unlike textRow, all optional fields, attachments
        // included, are unset.
        auto row = std::make_shared<ChatBubbleData>(QStringLiteral("m1"), text, true, QDateTime::currentDateTimeUtc(),
                                                    false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt);
        auto *bubble = new ChatBubble(row, &host);
        column->addWidget(bubble);
        column->addStretch();
        host.resize(800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *label = bubble->findChild<QLabel *>(QStringLiteral("messageText"));
        // Layout finishes after the window is exposed, so the test waits for a real width. The
        // short qWait then lets follow-up layout passes settle.
        QTRY_VERIFY(label->width() > 0);
        QTest::qWait(50);
        const int lineHeight = label->fontMetrics().lineSpacing();
        // Wrapping is detected by height: two or more line spacings means at least two lines.
        QCOMPARE(label->height() >= 2 * lineHeight, wraps);
        QVERIFY(label->width() <= 800);
        // A wrapping bubble must use most of the row. More than 600 of 800 px rules out wrapping
        // at a narrow fixed width.
        if (wraps)
            QVERIFY(label->width() > 600);
        // Nothing of the text is cut off.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
    }

    // A word wider than the bubble breaks where it must; every character
    // stays visible and a copy gives the text back as it was written.
    void longWordsWrapInsideTheBubble_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        // The word repeated four times is far wider than the 420 px column, so it must be broken
        // mid-word.
        const QString word = QStringLiteral("Supercalifragilisticexpialidocious").repeated(4);
        QTest::newRow("plain") << QStringLiteral("Look: %1 done").arg(word) << word;
        QTest::newRow("bold") << QStringLiteral("**%1**").arg(word) << word;
        QTest::newRow("code") << QStringLiteral("`%1`").arg(word) << word;
        // The address has no spaces, and its & characters must survive the trip into HTML and back
        // out through the clipboard.
        const QString address = QStringLiteral("https://example.com/") + QStringLiteral("a&b=c/").repeated(25);
        QTest::newRow("address with entities") << QStringLiteral("see ") + address << address;
    }
    void longWordsWrapInsideTheBubble()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        ShownBubble shown(textRow(text));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
        QTRY_VERIFY(shown.label->width() > 0);
        QTest::qWait(50);
        // The bubble must not grow past its column even with an unbreakable word.
        QVERIFY(shown.label->width() <= 420);

        const QList<LaidOutLine> lines = laidOutLines(*shown.label);
        QVERIFY(lines.size() >= 2);
        // One pixel of slack absorbs fractional glyph widths.
        for (const LaidOutLine &line : lines)
            QVERIFY2(line.naturalWidth <= shown.label->contentsRect().width() + 1,
                     qPrintable(QStringLiteral("a line %1 px wide in %2 px").arg(line.naturalWidth)
                                    .arg(shown.label->contentsRect().width())));
        // Tall enough for all its lines.
        QVERIFY(shown.label->height() >= lines.constLast().rect.bottom() - 1);

        // Select all and copy: the word comes back whole.
        shown.label->setFocus();
        // Ctrl+A selects all of the label's text, which must be selectable for this to hold.
        QTest::keyClick(shown.label, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(shown.label->hasSelectedText());
        QTest::keyClick(shown.label, Qt::Key_C, Qt::ControlModifier);
        // The clipboard can update after the key event returns, so the check retries. The copy
        // must hold the word whole, with none of the inserted break characters.
        QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(word));
        QVERIFY(!QGuiApplication::clipboard()->text().contains(FormattedTextView::breakOpportunity));
    }

    // Words that fit the line get no break characters inserted, and the whole sentence lays out on
    // one line at 800 px.
    void shortWordsKeepTheirShape()
    {
        const QString text = QStringLiteral("Internationalization and localization are long words");
        ShownBubble shown(textRow(text), 800);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
        QTest::qWait(50);
        QVERIFY(!shown.label->text().contains(FormattedTextView::breakOpportunity));
        QCOMPARE(laidOutLines(*shown.label).size(), 1);
    }

    // Fenced code, inline code and marks on neighbouring lines: no line is
    // drawn over another.
    void markdownLinesNeverOverlap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("fence") << QStringLiteral("Run this:\n```bash\nls -la /tmp\necho done\n```\nThen check.");
        QTest::newRow("fence without language")
            << QStringLiteral("Before\n```\nint main() { return 0; }\n```\nAfter");
        QTest::newRow("unclosed fence") << QStringLiteral("Start\n```python\nprint('hi')\nprint('bye')");
        QTest::newRow("inline code lines") << QStringLiteral("`one`\n**two** `three`\n_four_");
    }
    // Fence markers must vanish from the label text, and consecutive laid-out lines must not
    // overlap.
    void markdownLinesNeverOverlap()
    {
        QFETCH(QString, text);
        ShownBubble shown(textRow(text));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
        QTest::qWait(50);
        QVERIFY(!shown.label->text().contains(QStringLiteral("```")));
        const QList<LaidOutLine> lines = laidOutLines(*shown.label);
        // At least three lines, so the loop below compares at least two pairs.
        QVERIFY(lines.size() >= 3);
        // Each line's top may sit at most 0.5 px above the previous line's bottom, allowing for
        // fractional line heights.
        for (qsizetype index = 1; index < lines.size(); ++index)
            QVERIFY2(lines.at(index).rect.top() >= lines.at(index - 1).rect.bottom() - 0.5,
                     qPrintable(QStringLiteral("line %1 starts at %2, above the end %3 of the line before")
                                    .arg(index)
                                    .arg(lines.at(index).rect.top())
                                    .arg(lines.at(index - 1).rect.bottom())));
        QVERIFY(shown.label->height() >= lines.constLast().rect.bottom() - 1);
    }

    // A picture that cannot come shows a broken-picture mark with its name;
    // only a picture that arrives replaces the placeholder.
    void picturesThatFailStopLoading_data()
    {
        // Rows cover no server, a 404 reply, a non-image body, a reply slower than the timeout,
        // and a good image.
        QTest::addColumn<QString>("route"); // "" for a server that is not there
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("server unreachable") << QString() << 200 << QByteArray() << 0 << false;
        QTest::newRow("not found") << "/pics/photo.png" << 404 << QByteArray("gone") << 0 << false;
        QTest::newRow("not a picture") << "/pics/photo.png" << 200 << QByteArray("hello") << 0 << false;
        // A 3000 ms delay exceeds the 400 ms timeout given to the view below, so this row must end
        // as a failure.
        QTest::newRow("no answer in time") << "/pics/photo.png" << 200 << pngBytes() << 3000 << false;
        QTest::newRow("arrives") << "/pics/photo.png" << 200 << pngBytes() << 0 << true;
    }
    void picturesThatFailStopLoading()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(bool, arrives);
        // Created in every row but only started when a route is given.
        FakeBackend server;
        QUrl url;
        if (route.isEmpty()) {
            // Nothing listens on this port, so the connection is refused.
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/pics/photo.png").arg(closedPort()));
        } else {
            QVERIFY(server.start());
            FakeBackend::Reply reply;
            reply.status = status;
            reply.body = body;
            reply.delayMs = delayMs;
            // Every reply claims image/png, even the text body, so only decoding can detect that
            // it is not a picture.
            reply.headers = {{"Content-Type", "image/png"}};
            server.on("GET", route, reply);
            url = QUrl(server.baseUrl() + route);
        }
        // Third argument: a 400 ms timeout, kept well under the 2000 ms wait below so the timeout
        // case can finish in time.
        ChatImageView image(url, nullptr, std::chrono::milliseconds(400));
        image.show();
        // Loading must start as soon as the view is shown, before any event is processed.
        QVERIFY(image.isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!image.isLoading(), 2000);
        QCOMPARE(image.hasImage(), arrives);
        QCOMPARE(image.hasFailed(), !arrives);
        // The name comes from the URL's last path segment in every case, failed or not.
        QCOMPARE(image.fileName(), QStringLiteral("photo.png"));
        QCOMPARE(image.toolTip(), QStringLiteral("photo.png"));
        // The failure stands: a late answer changes nothing.
        QTest::qWait(delayMs > 0 ? 100 : 0);
        QCOMPARE(image.hasImage(), arrives);
    }

    // In a bubble: an agent's picture whose server is gone ends as a
    // broken-picture mark without waiting for the time-out.
    void bubblePictureFromAnUnreachableServer()
    {
        // An https URL pointing at a refused local port. In a bubble, https pictures from received
        // rows are the ones allowed to load.
        const QString address = QStringLiteral("https://127.0.0.1:%1/shared/chart.png").arg(closedPort());
        const QList<ImageAttachment> attachments{
            ImageAttachment(QStringLiteral("a1"), address, QStringLiteral("image"), std::nullopt)};
        ShownBubble shown(textRow(QStringLiteral("Here is the chart"), attachments));
        // The attachment's id is the image view's object name, which is how the bubble's child is
        // found.
        auto *image = shown.bubble->findChild<ChatImageView *>(QStringLiteral("a1"));
        QVERIFY(image);
        // The 5000 ms bound is generous; a refused connection should fail well before it.
        QTRY_VERIFY_WITH_TIMEOUT(image->hasFailed(), 5000);
        QCOMPARE(image->fileName(), QStringLiteral("chart.png"));
    }

    void cookingElapsedText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0s";
        // Fractions are cut, not rounded, so 59.9 gives 59s.
        QTest::newRow("fraction cut") << 59.9 << "59s";
        QTest::newRow("one minute") << 60.0 << "1m 0s";
        QTest::newRow("minutes and seconds") << 125.0 << "2m 5s";
        // Minutes never roll over into hours: 10,800 s gives 180m 0s.
        QTest::newRow("no hours") << 3 * 3600.0 << "180m 0s";
    }

    void cookingElapsedText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(LoadingSpinner::elapsedText(seconds), expected);
        // labelText puts the elapsed text into the label's fixed wording, inside the parentheses.
        QCOMPARE(LoadingSpinner::labelText(expected), QStringLiteral("Kestrin is cooking (%1)...").arg(expected));
    }

    void cookingLabelTicksAndResets()
    {
        // Both clocks are pinned to known times so the elapsed value is exact instead of depending
        // on real time.
        const QDateTime start = QDateTime::currentDateTimeUtc();
        AppState::Services services;
        services.clock = [start] { return start; };
        AppState store(services);
        // The indicator's own clock reads 12 s after the store's start time, so once processing
        // begins the label must show 12s.
        LoadingSpinner indicator(store, [start] { return start.addSecs(12); }, nullptr);
        indicator.show();
        QCOMPARE(indicator.text(), QStringLiteral("Kestrin is cooking..."));
        // No start time yet: ticks change nothing.
        QTest::qWait(1100);
        QCOMPARE(indicator.text(), QStringLiteral("Kestrin is cooking..."));

        store.beginOptimisticProcessing();
        // Retried for up to 2500 ms because the text only changes when the next tick fires.
        QTRY_COMPARE_WITH_TIMEOUT(indicator.text(), QStringLiteral("Kestrin is cooking (12s)..."), 2500);
        store.stopProcessing();
        // Read right after stopProcessing, so the reset to the plain label must be synchronous and
        // ticking must stop.
        QCOMPARE(indicator.text(), QStringLiteral("Kestrin is cooking..."));
        QVERIFY(!indicator.isTicking());
    }

    void connectionDot_data()
    {
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("pulsing");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("connecting") << ConnectionStatus::connecting << QColor(255, 204, 0) << true << "Connecting...";
        QTest::newRow("connected") << ConnectionStatus::connected << QColor(52, 199, 89) << false << "Connected";
        QTest::newRow("reconnecting") << ConnectionStatus::reconnecting << QColor(255, 204, 0) << true
                                      << "Reconnecting...";
        QTest::newRow("disconnected") << ConnectionStatus::disconnected << QColor(255, 59, 48) << false
                                      << "Disconnected";
    }

    // The dot follows the shared EventBus status while visible, with a colour, pulsing and tooltip
    // for each status.
    void connectionDot()
    {
        QFETCH(ConnectionStatus, status);
        QFETCH(QColor, colour);
        QFETCH(bool, pulsing);
        QFETCH(QString, tooltip);
        // The bus is a process-wide singleton that keeps its status between rows. Resetting it
        // first makes each row start from the same state.
        EventBus::shared().setConnectionStatus(ConnectionStatus::disconnected);
        ConnectionStatusDot dot;
        dot.show();
        EventBus::shared().setConnectionStatus(status);
        // Retried because the dot may receive the bus change through a queued signal.
        QTRY_COMPARE(dot.connectionStatus(), status);
        QCOMPARE(ConnectionStatusDot::colorFor(dot.connectionStatus()), colour);
        QCOMPARE(dot.isPulsing(), pulsing);
        QCOMPARE(dot.toolTip(), tooltip);

        // Off screen it stops listening.
        dot.hide();
        // Switches to a status different from the row's, so a dot that kept listening would
        // change.
        EventBus::shared().setConnectionStatus(status == ConnectionStatus::connected ? ConnectionStatus::disconnected
                                                                                     : ConnectionStatus::connected);
        // Flushes any queued delivery before checking that the hidden dot kept its old status.
        QCoreApplication::processEvents();
        QCOMPARE(dot.connectionStatus(), status);
    }

    void toolCard_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        QTest::newRow("success, empty") << true << QString() << "Tool Result";
        // 250 characters, longer than the preview, so the preview is cut to its fixed length.
        QTest::newRow("failure, long") << false << QString(250, QLatin1Char('x')) << "Tool Failed";
    }

    void toolCard()
    {
        QFETCH(bool, success);
        QFETCH(QString, content);
        QFETCH(QString, title);
        // Built from a shared const display record. Only content and success vary between rows.
        ToolResultView card(std::make_shared<const ToolResultDisplay>(QStringLiteral("r"), QStringLiteral("u"), content,
                                                                    success, QDateTime::currentDateTimeUtc()));
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("statusTitle"))->text(), title);
        auto *fold = card.findChild<QWidget *>(QStringLiteral("foldButton"));
        // Empty content gives no fold button. The test returns early then, since there is nothing
        // to preview or expand.
        QCOMPARE(fold != nullptr, !content.isEmpty());
        if (!fold)
            return;
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("preview"))->text().size(), ToolResultView::previewLength);
        auto *full = card.findChild<QLabel *>(QStringLiteral("fullText"));
        // The full text stays hidden until setExpanded(true) is called.
        QVERIFY(full->isHidden());
        card.setExpanded(true);
        QVERIFY(!full->isHidden());
        QCOMPARE(full->text(), content);
    }

    // Expanding the group records every step id in the store. Store changes fold or open the
    // group, and the step display objects share that state.
    void thinkingGroupFollowsTheStore()
    {
        AppState store;
        // Clears any set of expanded ids already held by the store, so the group starts folded.
        store.setExpandedToolThinking({});
        QList<ChatEventItem> steps;
        for (const char *id : {"s1", "s2", "s3"})
            steps.append(ChatEventItem::toolUse(std::make_shared<ToolUseDisplay>(
                QString::fromLatin1(id), QStringLiteral("tool"), QJsonObject(), QStringLiteral("step"), false,
                QDateTime::currentDateTimeUtc())));
        // The group receives copies of the items, but they hold shared pointers to the same
        // ToolUseDisplay objects, so expanding shows up through steps[...] as well.
        GroupedThinkingView group(steps, store);
        QVERIFY(!group.isExpanded());

        group.toggle();
        QVERIFY(group.isExpanded());
        QCOMPARE(store.expandedToolThinking(), (QSet<QString>{"s1", "s2", "s3"}));
        QCOMPARE(group.stepItems().size(), 3);
        // Only the final step item is marked last.
        QVERIFY(!group.stepItems()[1]->isLast());
        QVERIFY(group.stepItems()[2]->isLast());
        QVERIFY(steps[0].asToolUse()->isExpanded());

        // The store folding the group (another party's message) folds it here.
        store.setExpandedToolThinking({});
        QVERIFY(!group.isExpanded());
        QVERIFY(!steps[2].asToolUse()->isExpanded());

        // A group built while one step id is remembered starts open.
        store.setExpandedToolThinking({QStringLiteral("s2")});
        GroupedThinkingView reopened(steps, store);
        QVERIFY(reopened.isExpanded());
        QVERIFY(steps[0].asToolUse()->isExpanded());
    }

private:
    // A 40x30 PNG encoded in memory, small and known to decode, served by the fake backend.
    static QByteArray pngBytes()
    {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }

    // A port nobody listens on.
    static quint16 closedPort()
    {
        // Asks the system for a free localhost port, reads its number, then closes it. Connections
        // to the port are then refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }
};

// Creates the application object and runs every private slot as a test. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ChatRowViewsTests)
#include "ChatRowViewsTests.moc"
