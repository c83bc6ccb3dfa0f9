/*
 * Exercises a streaming JSON reader that works directly on raw UTF-8 bytes. The walks helper skips
 * one value and then requires the end of input, so a text passes only if it is a single
 * well-formed value. One table lists malformed text, and some valid forms such as escapes in keys,
 * that the reader must refuse. Another lists text the reader accepts, each of which QJsonDocument
 * must also parse without error. String rows compare the fast plain path, which returns a Latin-1
 * view, and the decoding path against Qt. The last slots step through objects and arrays key by
 * key and check that once the reader fails, every later call fails too.
 */
#include "KestrinShared/Json/JsonTextReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Walks the whole text as one value; false once the reader gives up.
bool walks(const QByteArray &text)
{
    // skipValue consumes exactly one value; atEnd then rules out anything left over, such as the "
    // x" in "{} x".
    JsonTextReader reader(text);
    return reader.skipValue() && reader.atEnd();
}

QByteArray nested(int depth)
{
    // Opening brackets then the same number of closing ones, so nested(2) is "[[]]" and the
    // nesting level equals depth.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class JsonTextReaderTests : public QObject
{
    Q_OBJECT

private slots:
    void givesUp_data();
    void givesUp();
    void acceptsOnlyWhatQtAccepts_data();
    void acceptsOnlyWhatQtAccepts();
    void readsStrings_data();
    void readsStrings();
    void plainStringsStopAtEveryOtherByte();
    void walksObjectsKeysAndSpans();
    void failureIsFinal();
};

void JsonTextReaderTests::givesUp_data()
{
    QTest::addColumn<QByteArray>("text");

    // Keys come back from nextKey as raw byte views, as walksObjectsKeysAndSpans shows, and a key
    // that would need unescaping is refused.
    QTest::newRow("escape in a key") << R"({"r\u006fle": 1})"_ba;
    QTest::newRow("escaped quote in a key") << R"({"a\"b": 1})"_ba;
    QTest::newRow("lone high surrogate") << R"(["\ud83d"])"_ba;
    QTest::newRow("high surrogate before a letter") << R"(["\ud83d\u0041"])"_ba;
    QTest::newRow("lone low surrogate") << R"(["\ude00x"])"_ba;
    // Bytes below 0x20 must be escaped inside strings; a raw tab or line break fails just like
    // 0x01.
    QTest::newRow("control byte") << "[\"a\x01\"]"_ba;
    QTest::newRow("raw tab") << "[\"a\tb\"]"_ba;
    QTest::newRow("raw line break in a key") << "{\"a\nb\": 1}"_ba;
    // A leading byte-order mark is not skipped, and one inside a string or key is refused too.
    QTest::newRow("byte order mark first") << "\xEF\xBB\xBF[]"_ba;
    QTest::newRow("byte order mark in a string") << "[\"\xEF\xBB\xBFx\"]"_ba;
    QTest::newRow("byte order mark in a key") << "{\"\xEF\xBB\xBF\": 1}"_ba;
    // Only well-formed UTF-8 is accepted: overlong forms, encoded surrogates, values past the
    // Unicode range, cut sequences and stray continuation bytes all fail, in keys as well as
    // values.
    QTest::newRow("overlong UTF-8") << "[\"\xC0\x80\"]"_ba;
    QTest::newRow("UTF-8 surrogate") << "[\"\xED\xA0\x80\"]"_ba;
    QTest::newRow("beyond Unicode") << "[\"\xF4\x90\x80\x80\"]"_ba;
    QTest::newRow("cut UTF-8") << "[\"\xC3\"]"_ba;
    QTest::newRow("stray continuation byte") << "[\"a\x80\"]"_ba;
    QTest::newRow("bad UTF-8 in a key") << "{\"\xC3(\": 1}"_ba;
    QTest::newRow("unknown escape") << R"(["\x41"])"_ba;
    QTest::newRow("short unicode escape") << R"(["\u12"])"_ba;
    QTest::newRow("non-hex unicode escape") << R"(["\u12G4"])"_ba;

    // Empty or whitespace-only input holds no value to skip.
    QTest::newRow("nothing") << ""_ba;
    QTest::newRow("only space") << " \n"_ba;
    // Text cut off anywhere, whether after a key or inside a key, string, literal or escape, must
    // fail.
    QTest::newRow("cut after key") << R"({"a":)"_ba;
    QTest::newRow("cut key") << R"({"a)"_ba;
    QTest::newRow("cut array") << "[1,"_ba;
    QTest::newRow("cut string") << R"(["abc)"_ba;
    QTest::newRow("cut literal") << "[tru"_ba;
    QTest::newRow("cut escape") << R"(["\)"_ba;
    // Exactly one top-level value is allowed; a second value or a stray bracket after it fails.
    QTest::newRow("garbage after") << "{} x"_ba;
    QTest::newRow("second value") << "[] []"_ba;
    QTest::newRow("extra bracket") << "{}}"_ba;

    // Numbers follow the JSON grammar strictly: no leading zero, no bare or leading point, no sign
    // other than a leading minus, and digits required after an exponent mark.
    QTest::newRow("leading zero") << "[01]"_ba;
    QTest::newRow("bare point") << "[1.]"_ba;
    QTest::newRow("no integer part") << "[.5]"_ba;
    QTest::newRow("lone minus") << "[-]"_ba;
    QTest::newRow("plus sign") << "[+1]"_ba;
    QTest::newRow("empty exponent") << "[1e]"_ba;
    QTest::newRow("signed empty exponent") << "[1e+]"_ba;
    QTest::newRow("hex") << "[0x10]"_ba;
    // Values outside double range fail in both directions, including 1e-400 underflowing and the
    // 401-digit integer; the accepted row "0e999" shows that a huge exponent alone is fine when
    // the value is zero.
    QTest::newRow("overflow") << "[1e400]"_ba;
    QTest::newRow("negative overflow") << "[-1e400]"_ba;
    QTest::newRow("underflow") << "[1e-400]"_ba;
    QTest::newRow("overflowing integer") << "[1" + QByteArray(400, '0') + "]";
    QTest::newRow("NaN") << "[NaN]"_ba;
    QTest::newRow("Infinity") << "[Infinity]"_ba;

    QTest::newRow("trailing comma in array") << "[1,]"_ba;
    QTest::newRow("trailing comma in object") << R"({"a":1,})"_ba;
    QTest::newRow("leading comma") << "[,1]"_ba;
    QTest::newRow("missing colon") << R"({"a" 1})"_ba;
    QTest::newRow("missing comma") << R"({"a":1 "b":2})"_ba;
    QTest::newRow("number as key") << "{1:2}"_ba;
    QTest::newRow("key without value") << R"({"a"})"_ba;
    QTest::newRow("capitalised literal") << "[True]"_ba;
    QTest::newRow("single quotes") << "['a']"_ba;
    QTest::newRow("mismatched brackets") << "[}"_ba;
    // One level past MaxDepth fails; the accepted rows check that exactly MaxDepth walks.
    QTest::newRow("too deep") << nested(JsonTextReader::MaxDepth + 1);
}

void JsonTextReaderTests::givesUp()
{
    QFETCH(QByteArray, text);
    QVERIFY(!walks(text));
}

void JsonTextReaderTests::acceptsOnlyWhatQtAccepts_data()
{
    QTest::addColumn<QByteArray>("text");

    // Boundary numbers: 1e308 and 4.9e-324 lie near the ends of double range, and 9007199254740993
    // is 2^53 + 1, which a double cannot hold exactly; all must still be accepted.
    QTest::newRow("numbers") << "[0, -0, 1.5, -12.5e-3, 1E+2, 1e308, 4.9e-324, 0e999, "
                                "123456789012345678901234567890, 9007199254740993]"_ba;
    QTest::newRow("literals and empties") << R"([true, false, null, {}, [], "", {"": []}])"_ba;
    QTest::newRow("space everywhere") << " \r\n\t{ \"a\" :\t[ 1 , { } ] , \"b\" : null }\n"_ba;
    QTest::newRow("escapes") << R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\uFEFF\ud83d\ude00"])"_ba;
    QTest::newRow("non-ASCII") << "{\"cl\xC3\xA9\": \"\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF\"}"_ba;
    QTest::newRow("as deep as allowed") << nested(JsonTextReader::MaxDepth);
}

void JsonTextReaderTests::acceptsOnlyWhatQtAccepts()
{
    QFETCH(QByteArray, text);
    QVERIFY(walks(text));
    // A default QJsonParseError carries the no-error message, so equal strings mean Qt parsed the
    // same text cleanly.
    QJsonParseError error;
    QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.errorString(), QJsonParseError().errorString());
}

void JsonTextReaderTests::readsStrings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    // plain marks rows that readPlainString returns as-is; the others need readString to decode
    // them.
    QTest::addColumn<bool>("plain");

    QTest::newRow("plain") << R"("Ada Lovelace")"_ba << u"Ada Lovelace"_s << true;
    QTest::newRow("empty") << R"("")"_ba << QString() << true;
    // Any escape, even one that decodes to ASCII, takes a string off the plain path, and so does
    // non-ASCII UTF-8, since the plain result is a Latin-1 view of the input.
    QTest::newRow("short escapes") << R"("\"\\\/\b\f\n\r\t")"_ba << u"\"\\/\b\f\n\r\t"_s << false;
    QTest::newRow("unicode escapes") << R"("\u0041\u00e9\u20AC")"_ba << u"Aé€"_s << false;
    QTest::newRow("surrogate pair") << R"("\ud83d\ude00!")"_ba << u"😀!"_s << false;
    QTest::newRow("nul") << R"("a\u0000b")"_ba << QString(u"a\0b"_s) << false;
    QTest::newRow("UTF-8") << "\"cl\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""_ba << u"clé € 😀"_s << false;
    QTest::newRow("UTF-8 between escapes") << "\"\\t\xC3\xA9\\n\xE2\x82\xAC\""_ba << u"\té\n€"_s << false;
    QTest::newRow("non-character") << "\"\xEF\xBF\xBF\""_ba << QString(QChar(0xFFFF)) << false;
}

void JsonTextReaderTests::readsStrings()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QFETCH(bool, plain);

    JsonTextReader reader(text);
    QCOMPARE(reader.peek(), JsonTextReader::Token::String);
    // The plain path is tried first; when it gives nullopt, the reader must still sit on the
    // string so that readString can take it.
    const std::optional<QLatin1StringView> raw = reader.readPlainString();
    QCOMPARE(raw.has_value(), plain);
    if (raw) {
        QCOMPARE(QString(*raw), expected);
    } else {
        const std::optional<QString> read = reader.readString();
        QVERIFY(read);
        QCOMPARE(*read, expected);
    }
    // Either path must leave the reader past the closing quote, with nothing after it.
    QVERIFY(reader.atEnd());

    // As QJsonDocument reads it.
    QCOMPARE(QJsonDocument::fromJson("[" + text + "]").array().first().toString(), expected);
}

void JsonTextReaderTests::plainStringsStopAtEveryOtherByte()
{
    // Strings are scanned several bytes at a time: a byte that is not plain
    // ASCII must be seen at any place in a word and across words.
    const struct
    {
        QByteArray bytes;
        QString text; // null: the reader gives up
    } stops[] = {{"\\n"_ba, u"\n"_s}, {"\\\\"_ba, u"\\"_s}, {"\xC3\xA9"_ba, u"é"_s},
                 {"\x7F"_ba, u"\x7F"_s}, {"\x1F"_ba, QString()}};
    // Places the stop byte at every position, from first to last, in strings of up to 19 filler
    // bytes, so word-at-a-time scanning meets it at each offset.
    for (int length = 0; length < 20; ++length) {
        for (int at = 0; at <= length; ++at) {
            for (const auto &stop : stops) {
                const QByteArray before(at, 'a');
                const QByteArray after(length - at, 'z');
                const QByteArray string = "\"" + before + stop.bytes + after + "\"";
                JsonTextReader reader(string);
                const std::optional<QLatin1StringView> plain = reader.readPlainString();
                // Only DEL is still plain ASCII and stays on the plain path; escapes and
                // multi-byte UTF-8 leave it, and the raw 0x1F byte fails both paths.
                QCOMPARE(plain.has_value(), stop.bytes == "\x7F");
                if (plain) {
                    QCOMPARE(QString(*plain), QString::fromLatin1(before) + stop.text + QString::fromLatin1(after));
                    continue;
                }
                const std::optional<QString> text = reader.readString();
                // A null expected text marks the 0x1F row, where readString must fail as well.
                QCOMPARE(text.has_value(), !stop.text.isNull());
                if (text)
                    QCOMPARE(*text, QString::fromLatin1(before) + stop.text + QString::fromLatin1(after));
            }
        }
    }
}

void JsonTextReaderTests::walksObjectsKeysAndSpans()
{
    const QByteArray text = "{ \"list\" : [1, -0.5e+3, true, {\"x\": {}}] , \"text\":\"s\\n\","
                            " \"none\": null, \"cl\xC3\xA9\": {\"d\": [[]]}, \"n\": 7 }";
    JsonTextReader reader(text);
    // enterObject consumes the opening brace; after that each nextKey yields the next key, or
    // nothing at the closing brace.
    QVERIFY(reader.enterObject());

    QCOMPARE(reader.nextKey(), QByteArrayView("list"));
    // readRawValue returns the exact byte span of the value, inner spacing included, without
    // decoding it.
    QCOMPARE(reader.readRawValue(), QByteArrayView(R"([1, -0.5e+3, true, {"x": {}}])"));
    QCOMPARE(reader.nextKey(), QByteArrayView("text"));
    QCOMPARE(reader.readString(), std::optional<QString>(u"s\n"_s));
    QCOMPARE(reader.nextKey(), QByteArrayView("none"));
    QCOMPARE(reader.peek(), JsonTextReader::Token::Null);
    QVERIFY(reader.readNull());
    // Keys are returned as undecoded bytes, so the UTF-8 key matches byte for byte.
    QCOMPARE(reader.nextKey(), QByteArrayView("cl\xC3\xA9"));
    QVERIFY(reader.skipValue());
    QCOMPARE(reader.nextKey(), QByteArrayView("n"));
    QCOMPARE(reader.peek(), JsonTextReader::Token::Number);
    QVERIFY(reader.skipValue());
    // Past the last value, nextKey reports no key and consumes the closing brace, leaving the
    // reader at the end without failing.
    QVERIFY(!reader.nextKey());
    QVERIFY(!reader.failed());
    QVERIFY(reader.atEnd());

    JsonTextReader array(QByteArrayView("[ {}, \"a\" ]"));
    QVERIFY(array.enterArray());
    // nextElement is called before each element, including the first, and returns false at the
    // closing bracket.
    QVERIFY(array.nextElement());
    QCOMPARE(array.readRawValue(), QByteArrayView("{}"));
    QVERIFY(array.nextElement());
    QCOMPARE(array.readString(), std::optional<QString>(u"a"_s));
    QVERIFY(!array.nextElement());
    QVERIFY(array.atEnd());
}

void JsonTextReaderTests::failureIsFinal()
{
    JsonTextReader reader(QByteArrayView(R"({"a": 1, "b": "text"})"));
    QVERIFY(reader.enterObject());
    QVERIFY(reader.nextKey());
    // readString on a number fails and marks the whole reader as failed, not just this one call.
    QVERIFY(!reader.readString()); // a number
    QVERIFY(reader.failed());
    // After failure, peek reports None and atEnd stays false although input remains, so a failed
    // reader cannot be taken for a finished one.
    QCOMPARE(reader.peek(), JsonTextReader::Token::None);
    QVERIFY(!reader.nextKey());
    QVERIFY(!reader.skipValue());
    QVERIFY(!reader.atEnd());
}

QTEST_GUILESS_MAIN(JsonTextReaderTests)
#include "JsonTextReaderTests.moc"
