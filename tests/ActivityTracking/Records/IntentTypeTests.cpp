/*
 * Checks the mapping between IntentType and its raw text: fromRawValue accepts only the four exact
 * lower-case names, and rawValue gives back text that maps to the same intent.
 */
#include "ActivityTracking/Records/IntentType.h"

#include <QtTest>

// Lets std::optional<IntentType> serve as a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(std::optional<IntentType>)

class IntentTypeTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromRawValueAcceptsExactlyTheFourValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<IntentType>>("expected");

        QTest::newRow("command") << "command" << std::optional(IntentType::Command);
        QTest::newRow("question") << "question" << std::optional(IntentType::Question);
        QTest::newRow("statement") << "statement" << std::optional(IntentType::Statement);
        QTest::newRow("unknown") << "unknown" << std::optional(IntentType::Unknown);
        // There is no case folding or trimming: any text other than the four exact names gives an
        // empty optional.
        QTest::newRow("capital letter") << "Statement" << std::optional<IntentType>();
        QTest::newRow("all capitals") << "COMMAND" << std::optional<IntentType>();
        QTest::newRow("empty") << "" << std::optional<IntentType>();
        QTest::newRow("blank around") << " question" << std::optional<IntentType>();
        QTest::newRow("other word") << "request" << std::optional<IntentType>();
    }

    void fromRawValueAcceptsExactlyTheFourValues()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<IntentType>, expected);

        QCOMPARE(IntentTypes::fromRawValue(raw), expected);
    }

    void rawValueRoundTrips()
    {
        // Each of the four values must survive rawValue followed by fromRawValue unchanged.
        for (const IntentType intent :
             {IntentType::Command, IntentType::Question, IntentType::Statement, IntentType::Unknown})
            QCOMPARE(IntentTypes::fromRawValue(IntentTypes::rawValue(intent)), std::optional(intent));
        QCOMPARE(IntentTypes::rawValue(IntentType::Question), QStringLiteral("question"));
    }
};

QTEST_GUILESS_MAIN(IntentTypeTests)
#include "IntentTypeTests.moc"
