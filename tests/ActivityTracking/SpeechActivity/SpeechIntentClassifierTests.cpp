/*
 * Checks that SpeechIntentClassifier::classify sorts transcripts into question, command or
 * statement by their words. A question mark wins over a command phrase, and a command phrase
 * counts when the text does not begin with a question word. Text with neither is a statement.
 * Matching uses plain prefixes and substrings without word boundaries, so "however" counts as a
 * question and "reopened" as a command, while a leading blank hides "who".
 */
#include "ActivityTracking/SpeechActivity/SpeechIntentClassifier.h"

#include <QTest>

// Lets IntentType serve as a test data column and be compared by QCOMPARE.
Q_DECLARE_METATYPE(IntentType)

class SpeechIntentClassifierTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classesByWords_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<IntentType>("intent");

        QTest::newRow("question word") << QStringLiteral("What time is it") << IntentType::Question;
        QTest::newRow("question mark beats a command") << QStringLiteral("can you open the file?") << IntentType::Question;
        QTest::newRow("command phrase") << QStringLiteral("please tell me later") << IntentType::Command;
        QTest::newRow("command not beginning with a question word") << QStringLiteral("show me how")
                                                                   << IntentType::Command;
        QTest::newRow("statement") << QStringLiteral("the meeting went well") << IntentType::Statement;
        // Prefixes and phrases take no word boundaries.
        QTest::newRow("prefix of however") << QStringLiteral("however we decide") << IntentType::Question;
        QTest::newRow("open inside reopened") << QStringLiteral("I reopened the ticket") << IntentType::Command;
        QTest::newRow("leading blank hides the question word") << QStringLiteral(" who knows") << IntentType::Statement;
    }
    void classesByWords()
    {
        QFETCH(QString, transcript);
        QFETCH(IntentType, intent);
        QCOMPARE(SpeechIntentClassifier::classify(transcript), intent);
    }
};

QTEST_GUILESS_MAIN(SpeechIntentClassifierTests)
#include "SpeechIntentClassifierTests.moc"
