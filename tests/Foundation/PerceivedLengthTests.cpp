/*
 * Checks that PerceivedLength::of counts the characters a reader sees rather than UTF-16 units or
 * code points.
 */
#include "Foundation/Text/PerceivedLength.h"

#include <QTest>

class PerceivedLengthTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsWhatAReaderSees_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("length");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("plain") << QStringLiteral("ok") << qsizetype(2);
        // An emoji with a skin-tone modifier counts once, as do a letter with a combining accent,
        // a pair of regional indicators and a joined family.
        QTest::newRow("emoji with skin tone") << QStringLiteral("ok 👍🏽") << qsizetype(4);
        // A decomposed e with accent, t, and a precomposed é make three.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301t\u00e9") << qsizetype(3);
        QTest::newRow("flag") << QStringLiteral("🇩🇪") << qsizetype(1);
        QTest::newRow("family") << QStringLiteral("👨‍👩‍👧") << qsizetype(1);
    }
    void countsWhatAReaderSees()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, length);
        QCOMPARE(PerceivedLength::of(text), length);
    }
};

QTEST_GUILESS_MAIN(PerceivedLengthTests)
#include "PerceivedLengthTests.moc"
