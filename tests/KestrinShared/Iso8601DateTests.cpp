/*
 * Checks the date helper that turns internet date-time text into UTC QDateTime values and back,
 * and the three JSON reads built on it. Each `*_data` slot feeds rows to the slot of the same name
 * through QFETCH. Parsed text must give a UTC value kept to the millisecond, and every refused
 * form must give nullopt. Formatting is checked at whole seconds and at milliseconds, each after
 * conversion to UTC. The three reads differ only on unreadable text: the lenient read gives
 * nullopt, while the optional and required reads throw a DataCorrupted DecodingError, and all
 * three throw on non-text values.
 */
#include "KestrinShared/Json/Iso8601Date.h"
#include "KestrinShared/Json/JsonDocumentReader.h"

#include <QTest>

#include "JsonFixtures.h"

using namespace Qt::StringLiterals;

namespace {

// Wraps a parsed document in a JsonReader so the read helpers can be handed a key; every fixture
// here is a top-level object.
JsonReader readerOf(const QByteArray &json)
{
    return JsonReader(JsonDocumentReader::parse(json));
}

} // namespace

class Iso8601DateTests : public QObject
{
    Q_OBJECT

private slots:
    void parsesInternetDateTime_data();
    void parsesInternetDateTime();
    void rejectsOtherForms_data();
    void rejectsOtherForms();
    void formatsUtcWholeSeconds_data();
    void formatsUtcWholeSeconds();
    void formatsUtcMilliseconds_data();
    void formatsUtcMilliseconds();
    void formattedTextReadsBack();
    void lenientReadDropsUnreadableText();
    void strictReadsFailOnUnreadableText();
    void everyReadFailsOnNonText();
};

void Iso8601DateTests::parsesInternetDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    // The seventh argument of utcDateTime is taken as milliseconds, matching the fraction digits
    // in the text, as the 123 and 500 rows show.
    QTest::newRow("whole seconds, Z") << u"2024-05-01T09:30:15Z"_s << utcDateTime(2024, 5, 1, 9, 30, 15);
    QTest::newRow("milliseconds") << u"2024-05-01T09:30:15.123Z"_s << utcDateTime(2024, 5, 1, 9, 30, 15, 123);
    // A single fraction digit means tenths, so ".5" must come out as 500 ms, not 5.
    QTest::newRow("one fraction digit") << u"2024-05-01T09:30:15.5Z"_s << utcDateTime(2024, 5, 1, 9, 30, 15, 500);
    // The backend writes microseconds; digits past the millisecond are cut, not rounded.
    QTest::newRow("microseconds") << u"2024-05-01T09:30:15.123999Z"_s << utcDateTime(2024, 5, 1, 9, 30, 15, 123);
    QTest::newRow("+00:00") << u"2024-05-01T09:30:15+00:00"_s << utcDateTime(2024, 5, 1, 9, 30, 15);
    // The offset is subtracted to reach UTC: 11:30:15 at +02:00 becomes 09:30:15Z.
    QTest::newRow("positive offset") << u"2024-05-01T11:30:15+02:00"_s << utcDateTime(2024, 5, 1, 9, 30, 15);
    // At -05:30 the offset is added back, carrying past midnight: 2024-04-30 22:00 becomes
    // 2024-05-01 03:30 UTC.
    QTest::newRow("negative offset across midnight")
        << u"2024-04-30T22:00:00-05:30"_s << utcDateTime(2024, 5, 1, 3, 30, 0);
    QTest::newRow("fraction and offset")
        << u"2024-05-01T11:30:15.250+02:00"_s << utcDateTime(2024, 5, 1, 9, 30, 15, 250);
    QTest::newRow("leap day") << u"2024-02-29T00:00:00Z"_s << utcDateTime(2024, 2, 29, 0, 0, 0);
}

void Iso8601DateTests::parsesInternetDateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);

    const std::optional<QDateTime> parsed = Iso8601Date::parse(text);
    QVERIFY(parsed);
    QCOMPARE(*parsed, expected);
    QCOMPARE(parsed->time().msec(), expected.time().msec());
    // QDateTime equality compares instants across zones, so the UTC tag needs its own check.
    QCOMPARE(parsed->timeSpec(), Qt::UTC);
}

void Iso8601DateTests::rejectsOtherForms_data()
{
    QTest::addColumn<QString>("text");

    // Nothing is defaulted: a missing zone, seconds or time is refused rather than guessed.
    QTest::newRow("empty") << QString();
    QTest::newRow("date only") << u"2024-05-01"_s;
    QTest::newRow("no zone designator") << u"2024-05-01T09:30:15"_s;
    QTest::newRow("fraction without zone") << u"2024-05-01T09:30:15.123"_s;
    QTest::newRow("space for T") << u"2024-05-01 09:30:15Z"_s;
    QTest::newRow("no seconds") << u"2024-05-01T09:30Z"_s;
    QTest::newRow("empty fraction") << u"2024-05-01T09:30:15.Z"_s;
    // Offsets must be written as hh:mm with a colon; the compact and hours-only forms are refused.
    QTest::newRow("offset without colon") << u"2024-05-01T09:30:15+0200"_s;
    QTest::newRow("offset hours only") << u"2024-05-01T09:30:15+02"_s;
    QTest::newRow("offset out of range") << u"2024-05-01T09:30:15+24:00"_s;
    QTest::newRow("month 13") << u"2024-13-01T09:30:15Z"_s;
    // Calendar validity is checked, not just field ranges: February 30 has every field in range
    // but is not a real day.
    QTest::newRow("30 February") << u"2024-02-30T09:30:15Z"_s;
    QTest::newRow("hour 24") << u"2024-05-01T24:00:00Z"_s;
    QTest::newRow("two-digit year") << u"24-05-01T09:30:15Z"_s;
    QTest::newRow("trailing newline") << u"2024-05-01T09:30:15Z\n"_s;
    QTest::newRow("leading blank") << u" 2024-05-01T09:30:15Z"_s;
    // A non-ASCII digit in the seconds field must not be read as a number.
    QTest::newRow("non-ASCII digits") << u"2024-05-01T09:30:1\u0665Z"_s;
}

void Iso8601DateTests::rejectsOtherForms()
{
    QFETCH(QString, text);
    QCOMPARE(Iso8601Date::parse(text), std::nullopt);
}

void Iso8601DateTests::formatsUtcWholeSeconds_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");

    QTest::newRow("UTC") << utcDateTime(2024, 5, 1, 9, 30, 15) << u"2024-05-01T09:30:15Z"_s;
    // Formatting truncates to whole seconds, so 15.999 prints as :15 rather than rounding up to
    // :16.
    QTest::newRow("milliseconds dropped") << utcDateTime(2024, 5, 1, 9, 30, 15, 999) << u"2024-05-01T09:30:15Z"_s;
    // The offset is given in seconds, hence -3 * 3600; 01:00 at -03:00 is 04:00 UTC.
    QTest::newRow("offset converted to UTC")
        << QDateTime(QDate(2024, 5, 1), QTime(1, 0), Qt::OffsetFromUTC, -3 * 3600)
        << u"2024-05-01T04:00:00Z"_s;
    // An invalid QDateTime formats to an empty QString rather than throwing.
    QTest::newRow("invalid") << QDateTime() << QString();
}

void Iso8601DateTests::formatsUtcWholeSeconds()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);
    QCOMPARE(Iso8601Date::format(date), expected);
}

void Iso8601DateTests::formatsUtcMilliseconds_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");

    // Milliseconds are always three zero-padded digits: 89 ms prints as .089.
    QTest::newRow("three digits") << utcDateTime(2025, 3, 4, 5, 6, 7, 89) << u"2025-03-04T05:06:07.089Z"_s;
    QTest::newRow("whole second") << utcDateTime(2025, 3, 4, 5, 6, 7) << u"2025-03-04T05:06:07.000Z"_s;
    // Conversion can step back across a day: 01:00:00.500 at +02:00 becomes
    // 2024-04-30T23:00:00.500Z.
    QTest::newRow("offset converted to UTC")
        << QDateTime(QDate(2024, 5, 1), QTime(1, 0, 0, 500), Qt::OffsetFromUTC, 2 * 3600)
        << u"2024-04-30T23:00:00.500Z"_s;
    QTest::newRow("invalid") << QDateTime() << QString();
}

void Iso8601DateTests::formatsUtcMilliseconds()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);
    QCOMPARE(Iso8601Date::formatWithMilliseconds(date), expected);
    // Valid rows must also parse back to the same instant in UTC, which shows the three-digit
    // fraction is read without loss.
    if (date.isValid())
        QCOMPARE(Iso8601Date::parse(expected), date.toUTC());
}

void Iso8601DateTests::formattedTextReadsBack()
{
    const QDateTime date = utcDateTime(1999, 12, 31, 23, 59, 59);
    // Whole-second UTC input survives format then parse unchanged; a value with milliseconds would
    // not, since format drops them.
    QCOMPARE(Iso8601Date::parse(Iso8601Date::format(date)), date);
}

void Iso8601DateTests::lenientReadDropsUnreadableText()
{
    // "a" holds date-only text, "b" holds null and "missing" is absent; the lenient read treats
    // all three as no date.
    const JsonReader reader = readerOf(R"({"a": "2024-05-01", "b": null, "c": "2024-05-01T09:30:15.5Z"})");
    QCOMPARE(Iso8601Date::readLenient(reader, "a"_L1), std::nullopt);
    QCOMPARE(Iso8601Date::readLenient(reader, "b"_L1), std::nullopt);
    QCOMPARE(Iso8601Date::readLenient(reader, "missing"_L1), std::nullopt);
    QCOMPARE(Iso8601Date::readLenient(reader, "c"_L1), utcDateTime(2024, 5, 1, 9, 30, 15, 500));
}

void Iso8601DateTests::strictReadsFailOnUnreadableText()
{
    const JsonReader reader = readerOf(R"({"bad": "yesterday", "good": "2024-05-01T09:30:15Z"})");

    QCOMPARE(Iso8601Date::readRequired(reader, "good"_L1), utcDateTime(2024, 5, 1, 9, 30, 15));
    QCOMPARE(Iso8601Date::readOptional(reader, "missing"_L1), std::nullopt);

    // Both strict reads run the same failing body, and each must report DataCorrupted with the key
    // as its coding path.
    for (const bool required : {true, false}) {
        try {
            if (required)
                Iso8601Date::readRequired(reader, "bad"_L1);
            else
                Iso8601Date::readOptional(reader, "bad"_L1);
            QFAIL("unreadable date text was accepted");
        } catch (const DecodingError &error) {
            QCOMPARE(error.kind(), DecodingError::Kind::DataCorrupted);
            QCOMPARE(error.codingPath(), u"bad"_s);
        }
    }

    // A missing key is allowed for readOptional, as shown above, but readRequired throws on it.
    QVERIFY_THROWS_EXCEPTION(DecodingError, Iso8601Date::readRequired(reader, "missing"_L1));
}

void Iso8601DateTests::everyReadFailsOnNonText()
{
    // A number is a type error rather than unreadable text, so even the lenient read throws.
    const JsonReader reader = readerOf(R"({"date": 1714555815})");
    QVERIFY_THROWS_EXCEPTION(DecodingError, Iso8601Date::readLenient(reader, "date"_L1));
    QVERIFY_THROWS_EXCEPTION(DecodingError, Iso8601Date::readOptional(reader, "date"_L1));
    QVERIFY_THROWS_EXCEPTION(DecodingError, Iso8601Date::readRequired(reader, "date"_L1));
}

QTEST_GUILESS_MAIN(Iso8601DateTests)
#include "Iso8601DateTests.moc"
