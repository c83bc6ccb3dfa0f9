/*
 * Drives the single-line chat field with synthetic key events and checks what it posts, emits,
 * shows and formats. QSettings is pointed at a temporary directory, and each test clears the
 * stored "showingAppSuggestions" flag, which then decides whether navigation keys act locally or
 * go out as notifications. Every notification posted while the tests run lands in two parallel
 * lists, one of names and one of sender objects. The tests compare these lists, the submitted and
 * textEdited signals, and the format ranges the mention highlighter leaves on the text layout.
 */
#include "Features/Chat/Views/ChatInputField.h"
#include "Features/Chat/Views/MentionHighlighter.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

// The single-line chat field: its mention colours, the keys it hands to an
// open mention list, and the focus notice.
class ChatInputFieldTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        // User-scope native settings must go to the temporary directory before any QSettings
        // object is built, so the stored flag never reaches the real user settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QCoreApplication::setOrganizationName(u"KestrinTests"_s);
        QCoreApplication::setApplicationName(u"ChatInputField"_s);
        // The tests rely on the empty name catching every posted name. Each post appends to both
        // lists, so m_posted and m_objects share an index.
        NotificationCenter::defaultCenter().addObserver(QString(), this,
                                                        [this](const NotificationCenter::Notification &posted) {
                                                            m_posted << posted.name;
                                                            m_objects << posted.object;
                                                        });
    }

    void init()
    {
        m_posted.clear();
        m_objects.clear();
        // Each test starts with the flag absent, which the field treats as the list being closed.
        // Only the tests that need an open list set it.
        QSettings().remove(u"showingAppSuggestions"_s);
    }

    void keysFollowTheStoredFlag_data()
    {
        QTest::addColumn<bool>("listOpen");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("posted");
        QTest::addColumn<int>("submits");
        QTest::addColumn<QString>("text"); // after the key, typed on "a b"

        // Worked cases: with the list closed, only Return submits once. With it open, Return and
        // Tab both post ChatInputTabPressed and nothing submits. Escape posts ChatInputEscape and
        // leaves "a b". A letter still types, giving "a bx".
        QTest::newRow("closed: Return submits") << false << int(Qt::Key_Return) << "" << 1 << "a b";
        QTest::newRow("closed: Tab posts nothing") << false << int(Qt::Key_Tab) << "" << 0 << "a b";
        QTest::newRow("closed: Up posts nothing") << false << int(Qt::Key_Up) << "" << 0 << "a b";
        QTest::newRow("closed: Down posts nothing") << false << int(Qt::Key_Down) << "" << 0 << "a b";
        QTest::newRow("closed: Escape posts nothing") << false << int(Qt::Key_Escape) << "" << 0 << "a b";
        QTest::newRow("open: Return chooses, no submit")
            << true << int(Qt::Key_Return) << "ChatInputTabPressed" << 0 << "a b";
        QTest::newRow("open: Tab chooses") << true << int(Qt::Key_Tab) << "ChatInputTabPressed" << 0 << "a b";
        QTest::newRow("open: Up") << true << int(Qt::Key_Up) << "ChatInputUpArrow" << 0 << "a b";
        QTest::newRow("open: Down") << true << int(Qt::Key_Down) << "ChatInputDownArrow" << 0 << "a b";
        QTest::newRow("open: Escape keeps the text") << true << int(Qt::Key_Escape) << "ChatInputEscape" << 0 << "a b";
        QTest::newRow("open: letters still type") << true << int(Qt::Key_X) << "" << 0 << "a bx";
    }

    void keysFollowTheStoredFlag()
    {
        QFETCH(bool, listOpen);
        QFETCH(int, key);
        QFETCH(QString, posted);
        QFETCH(int, submits);
        QFETCH(QString, text);

        QWidget window;
        auto *field = new ChatInputField(&window);
        window.show();
        field->setFocus();
        QTest::keyClicks(field, u"a b"_s);
        QSignalSpy submitted(field, &ChatInputField::submitted);
        // The flag is set only after "a b" has been typed, so those keys run through the closed
        // path. Clearing m_posted then drops the focus notice and anything posted while typing.
        QSettings().setValue(u"showingAppSuggestions"_s, listOpen);
        m_posted.clear();

        QTest::keyClick(field, Qt::Key(key));
        // An empty posted column means the key must post nothing at all.
        QCOMPARE(m_posted, posted.isEmpty() ? QStringList{} : QStringList{posted});
        QCOMPARE(submitted.size(), submits);
        QCOMPARE(field->text(), text);
    }

    // The flag is read at every key, not once.
    void flagIsReadAtEachKey()
    {
        // The field is never shown. Three Down presses with the flag unset, true, then false must
        // yield exactly one post, from the middle press.
        ChatInputField field;
        QTest::keyClick(&field, Qt::Key_Down);
        QCOMPARE(m_posted, QStringList{});
        QSettings().setValue(u"showingAppSuggestions"_s, true);
        QTest::keyClick(&field, Qt::Key_Down);
        QSettings().setValue(u"showingAppSuggestions"_s, false);
        QTest::keyClick(&field, Qt::Key_Down);
        QCOMPARE(m_posted, QStringList{u"ChatInputDownArrow"_s});
    }

    void focusIsAnnounced()
    {
        QWidget window;
        auto *field = new ChatInputField(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // The focus notice can come after the focus-in event has been processed, so this polls
        // instead of checking once.
        QTRY_VERIFY(m_posted.contains(u"ChatInputFocused"_s));
        QCOMPARE(m_objects.at(m_posted.indexOf(u"ChatInputFocused"_s)), field);
    }

    void mentionsAreBoldBlue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("highlighted"); // start, length pairs

        // Start/length pairs: in "ask @gmail and @slack now", '@' sits at 4 and 15, and each
        // mention is '@' plus five letters, so its length is 6. A mention inside "bob@gm" starts
        // at 3. A bare '@', or one before punctuation, highlights nothing.
        QTest::newRow("two mentions") << "ask @gmail and @slack now" << QList<int>{4, 6, 15, 6};
        QTest::newRow("inside a word too") << "bob@gm" << QList<int>{3, 3};
        QTest::newRow("lone at") << "say @ now" << QList<int>{};
        QTest::newRow("at before punctuation") << "@, @." << QList<int>{};
    }

    void mentionsAreBoldBlue()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, highlighted);

        ChatInputField field;
        field.setTextColor(Qt::white);
        field.setText(text);
        const QTextBlock block = field.document()->firstBlock();
        // The pairs expand into one flag per character. For example, {3, 3} on "bob@gm" marks
        // indices 3, 4 and 5.
        QVector<bool> expected(text.size(), false);
        for (int pair = 0; pair + 1 < highlighted.size(); pair += 2) {
            for (int i = highlighted.at(pair); i < highlighted.at(pair) + highlighted.at(pair + 1); ++i)
                expected[i] = true;
        }
        QVector<bool> actual(text.size(), false);
        // A character counts as a mention only if its range has both the mention colour and bold.
        // A later overlapping range overwrites an earlier verdict, and ranges are clamped to the
        // text length.
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            const bool mention = range.format.foreground().color() == MentionHighlighter::mentionColor()
                                 && range.format.font().bold();
            for (int i = range.start; i < range.start + range.length && i < text.size(); ++i)
                actual[i] = mention;
        }
        QCOMPARE(actual, expected);
    }

    void cursorCountsCharacters()
    {
        QWidget window;
        auto *field = new ChatInputField(&window);
        window.show();
        field->setFocus();
        QSignalSpy edited(field, &ChatInputField::textEdited);
        // The emoji is one character made of two UTF-16 units, sent as the text of a key event.
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, u"\U0001F600"_s, Qt::NoModifier);
        QTest::keyClicks(field, u" @g"_s);
        // The second textEdited argument is a cursor counted in characters: emoji, space, '@' and
        // 'g' give 4, not the 5 UTF-16 units.
        QCOMPARE(edited.last().at(1).toInt(), 4);
        field->setCursorPosition(1);
        // Character position 1 sits after the surrogate pair, which is UTF-16 position 2 on the
        // underlying text cursor.
        QCOMPARE(field->textCursor().position(), 2);
        // The host's text tells no edit and caps the cursor.
        edited.clear();
        field->setCursorPosition(4);
        field->setText(u"ab"_s);
        QCOMPARE(edited.size(), 0);
        // The cursor at 4 is capped to the two characters of "ab".
        QCOMPARE(field->cursorPosition(), 2);
    }

private:
    // This directory must outlive every test, because the settings path points into it.
    QTemporaryDir m_settingsDir;
    QStringList m_posted;
    QList<QObject *> m_objects;
};

QTEST_MAIN(ChatInputFieldTests)
#include "ChatInputFieldTests.moc"
