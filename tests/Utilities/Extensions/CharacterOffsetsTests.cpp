/*
 * Checks CharacterOffsets' mapping between UTF-16 code-unit indices and character positions. A
 * surrogate pair, a two-pair flag, a base letter with a combining accent, and CR LF each count as
 * one character. Each row lists every character's code-unit start plus the end. The test converts
 * each both ways and then checks that out-of-range input is clamped.
 */
#include "Utilities/Extensions/CharacterOffsets.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Composer cursors (UTF-16) and mention positions (characters) meet here.
class CharacterOffsetsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsBothWays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QList<qsizetype>>("starts"); // code-unit index of each character, then the end

        QTest::newRow("empty") << QString() << 0 << QList<qsizetype>{0};
        QTest::newRow("ascii") << u"ab"_s << 2 << QList<qsizetype>{0, 1, 2};
        QTest::newRow("emoji") << u"a\U0001F600b"_s << 3 << QList<qsizetype>{0, 1, 3, 4};
        // Two surrogate pairs make up one flag, so "!" starts at unit 4.
        QTest::newRow("flag") << u"\U0001F1EB\U0001F1F7!"_s << 2 << QList<qsizetype>{0, 4, 5};
        QTest::newRow("decomposed accent") << u"e\u0301x"_s << 2 << QList<qsizetype>{0, 2, 3};
        // CR LF is a single character starting at 1, so "b" starts at 3.
        QTest::newRow("CRLF is one") << u"a\r\nb"_s << 3 << QList<qsizetype>{0, 1, 3, 4};
    }

    void convertsBothWays()
    {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(QList<qsizetype>, starts);

        QCOMPARE(CharacterOffsets::characterCount(text), characters);
        for (int position = 0; position < starts.size(); ++position) {
            QCOMPARE(CharacterOffsets::utf16Index(text, position), starts.at(position));
            QCOMPARE(CharacterOffsets::characterPosition(text, starts.at(position)), position);
        }
        // Out of range is clamped, never read past the text.
        QCOMPARE(CharacterOffsets::utf16Index(text, characters + 3), text.size());
        // A negative position clamps to the start of the text.
        QCOMPARE(CharacterOffsets::utf16Index(text, -1), 0);
        QCOMPARE(CharacterOffsets::characterPosition(text, text.size() + 5), characters);
    }

    // Index 1 falls inside the emoji's pair, and the result 1 counts that character as already
    // passed.
    void indexInsideACharacterCountsItPassed()
    {
        // Between the two halves of a surrogate pair.
        QCOMPARE(CharacterOffsets::characterPosition(u"\U0001F600x"_s, 1), 1);
    }
};

QTEST_GUILESS_MAIN(CharacterOffsetsTests)
#include "CharacterOffsetsTests.moc"
