/*
 * Checks BrowserResultFormatter, which turns a BrowserCommandResponse into the report and fields
 * of a CommandResult. formatBrowserPayload renders a payload on its own, and
 * buildBrowserCommandResult builds the whole report around it. Each test builds its response with
 * the answer helper, so the id, chat id, tool id and timestamps are the same in every expectation.
 * The tests then compare the output text, the error, the ids and the screenshot data URL.
 * LogCapture records the log line that says where a screenshot was found.
 */
#include "LogCapture.h"

#include "MachineCommands/BrowserCommandResponse.h"
#include "MachineCommands/BrowserResultFormatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A short PNG data URL used as the screenshot in the tests below. The "other data URL type" row
// shows that a data URL of another type is not taken as a screenshot.
const QString pngDataUrl = u"data:image/png;base64,iVBORw0KGgo="_s;

// completedAt is 1456 ms after enqueuedAt, so the Duration line reads 1.46s: the milliseconds are
// shown as seconds to two decimals. The default code is a short expression, so the preview stays
// short.
BrowserCommandResponse answer(bool success, std::optional<QJsonValue> raw, QString code = u"document.title"_s)
{
    BrowserCommandResponse response;
    response.id = u"cmd-1"_s;
    response.chatId = u"chat-1"_s;
    response.success = success;
    response.rawResult = std::move(raw);
    response.code = std::move(code);
    response.enqueuedAt = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC);
    response.completedAt = response.enqueuedAt.addMSecs(1456);
    response.toolUseId = u"tool-1"_s;
    return response;
}

// Gives an array value when the text is a JSON array, and an object value otherwise. Text that is
// not valid JSON gives an empty object. The text is parsed once for the check and once more for
// the branch taken.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(json).isArray() ? QJsonValue(QJsonDocument::fromJson(json).array())
                                                   : QJsonValue(QJsonDocument::fromJson(json).object());
}

} // namespace

class BrowserResultFormatterTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void payloadText_data();
    void payloadText();
    void successfulAnswer();
    void failedAnswer();
    void longTextsAreShortened_data();
    void longTextsAreShortened();
    void screenshots_data();
    void screenshots();
};

void BrowserResultFormatterTests::payloadText_data()
{
    QTest::addColumn<std::optional<QJsonValue>>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << std::optional<QJsonValue>() << QString();
    // A JSON null prints as empty text, just as a missing payload does.
    QTest::newRow("null") << std::optional<QJsonValue>(QJsonValue::Null) << QString();
    QTest::newRow("text") << std::optional<QJsonValue>(u"hello"_s) << u"hello"_s;
    QTest::newRow("integer") << std::optional<QJsonValue>(42) << u"42"_s;
    QTest::newRow("boolean") << std::optional<QJsonValue>(true) << u"true"_s;
    // Objects are printed indented with four spaces, and each "/" in a string is escaped as "\/".
    QTest::newRow("object, slashes escaped")
        << std::optional<QJsonValue>(QJsonObject{{u"url"_s, u"https://x/y"_s}}) << u"{\n    \"url\": \"https:\\/\\/x\\/y\"\n}"_s;
}

void BrowserResultFormatterTests::payloadText()
{
    QFETCH(std::optional<QJsonValue>, payload);
    QFETCH(QString, text);
    QCOMPARE(BrowserResultFormatter::formatBrowserPayload(payload), text);
}

void BrowserResultFormatterTests::successfulAnswer()
{
    // The preview trims the outer blanks and joins the lines with a space, so "  let a =
    // 1;\nreturn a  " is shown as "let a = 1; return a". The payload follows a blank line and
    // "Result:".
    const CommandResult result =
        BrowserResultFormatter::buildBrowserCommandResult(answer(true, QJsonValue(u"Example"_s), u"  let a = 1;\nreturn a  "_s));
    QVERIFY(result.success);
    QCOMPARE(result.output, u"Browser automation completed successfully.\nCommand ID: cmd-1\nDuration: 1.46s\n"
                            "Queued At: 2025-03-01T14:05:09.123Z\nCompleted At: 2025-03-01T14:05:10.579Z\n"
                            "JavaScript preview: let a = 1; return a\n\nResult:\nExample"_s);
    QCOMPARE(result.error, std::nullopt);
    QCOMPARE(result.commandId, std::optional<QString>(u"cmd-1"_s));
    QCOMPARE(result.toolUseId, std::optional<QString>(u"tool-1"_s));
    QCOMPARE(result.imageUrl, std::nullopt);

    // With no payload at all, a placeholder line stands where the result would be.
    const CommandResult empty = BrowserResultFormatter::buildBrowserCommandResult(answer(true, std::nullopt, QString()));
    QVERIFY(empty.output.endsWith(u"Completed At: 2025-03-01T14:05:10.579Z\n\nResult:\n(no result payload returned)"_s));
}

void BrowserResultFormatterTests::failedAnswer()
{
    // A failed answer still shows its payload, under "Last result payload" instead of "Result".
    // The error text is passed through unchanged in result.error.
    BrowserCommandResponse response = answer(false, QJsonValue(u"partial"_s));
    response.error = u"TypeError: x is undefined"_s;
    CommandResult result = BrowserResultFormatter::buildBrowserCommandResult(response);
    QVERIFY(!result.success);
    QVERIFY(result.output.startsWith(u"Browser automation failed.\nCommand ID: cmd-1"_s));
    QVERIFY(result.output.endsWith(u"\n\nLast result payload:\npartial"_s));
    QCOMPARE(result.error, std::optional<QString>(u"TypeError: x is undefined"_s));

    // No payload, no error text: the defaults.
    result = BrowserResultFormatter::buildBrowserCommandResult(answer(false, std::nullopt));
    QVERIFY(!result.output.contains(u"Last result payload"_s));
    QCOMPARE(result.error, std::optional<QString>(u"Unknown browser automation error"_s));
    // A failed answer never carries a screenshot for upload.
    result = BrowserResultFormatter::buildBrowserCommandResult(answer(false, QJsonValue(pngDataUrl)));
    QCOMPARE(result.screenshotDataUrl, std::nullopt);
}

void BrowserResultFormatterTests::longTextsAreShortened_data()
{
    QTest::addColumn<int>("payloadLength");
    QTest::addColumn<int>("codeLength");
    QTest::addColumn<bool>("payloadCut");
    QTest::addColumn<bool>("previewCut");
    // 10000 payload characters and 300 code characters are the largest that pass unchanged; one
    // more of each is cut.
    QTest::newRow("at the limits") << 10'000 << 300 << false << false;
    QTest::newRow("one over") << 10'001 << 301 << true << true;
}

void BrowserResultFormatterTests::longTextsAreShortened()
{
    QFETCH(int, payloadLength);
    QFETCH(int, codeLength);
    QFETCH(bool, payloadCut);
    QFETCH(bool, previewCut);

    const QString payload(payloadLength, u'p');
    const QString code(codeLength, u'c');
    const CommandResult result = BrowserResultFormatter::buildBrowserCommandResult(answer(true, QJsonValue(payload), code));
    // Traced for 10001 characters: 9997 'p's plus "..." make 10000 characters, and a warning after
    // them names the original length and the 10000 limit.
    const QString expectedPayload =
        payloadCut ? QString(9'997, u'p') + u"...\n\n⚠️ Result truncated from %1 to 10000 characters. Consider "
                                             "extracting less data or paginating."_s.arg(payloadLength)
                   : payload;
    // The preview is cut the same way at its own limit: 301 'c's become 297 'c's plus "...", 300
    // characters in all.
    const QString expectedPreview = previewCut ? QString(297, u'c') + u"..."_s : code;
    QVERIFY(result.output.endsWith(u"\n\nResult:\n"_s + expectedPayload));
    QVERIFY(result.output.contains(u"\nJavaScript preview: "_s + expectedPreview + u"\n"_s));
}

void BrowserResultFormatterTests::screenshots_data()
{
    QTest::addColumn<QJsonValue>("raw");
    QTest::addColumn<QString>("screenshot"); // empty: none
    QTest::addColumn<QString>("logLine");

    // Each row puts the data URL in one place the formatter searches, and names the log line that
    // says which search found it. The empty rows expect no screenshot and no log line.
    QTest::newRow("direct dataUrl") << QJsonValue(QJsonObject{{u"dataUrl"_s, pngDataUrl}}) << pngDataUrl
                                    << u"[BROWSER] Screenshot detected via direct dataUrl"_s;
    QTest::newRow("text result") << QJsonValue(QJsonObject{{u"result"_s, u"see "_s + pngDataUrl}})
                                 << u"see "_s + pngDataUrl << u"[BROWSER] Screenshot detected via string result"_s;
    QTest::newRow("structured result")
        << QJsonValue(QJsonObject{{u"result"_s, QJsonObject{{u"dataUrl"_s, pngDataUrl}}}}) << pngDataUrl
        << u"[BROWSER] Screenshot detected via structured result"_s;
    QTest::newRow("array result")
        << QJsonValue(QJsonObject{{u"result"_s, QJsonArray{QJsonObject{{u"x"_s, 1}}, QJsonObject{{u"dataUrl"_s, pngDataUrl}}}}})
        << pngDataUrl << u"[BROWSER] Screenshot detected via array result"_s;
    QTest::newRow("plain text payload") << QJsonValue(u"look: "_s + pngDataUrl) << u"look: "_s + pngDataUrl
                                        << u"[BROWSER] Screenshot detected via payload fallback"_s;
    QTest::newRow("other data URL type") << QJsonValue(QJsonObject{{u"dataUrl"_s, u"data:text/plain;base64,aGk="_s}})
                                         << QString() << QString();
    // The data URL sits under keys the formatter does not search. It is reachable only through the
    // printed JSON text, where the slash of its type is escaped, so no data URL is found there.
    QTest::newRow("nested deeper: escaped, not found")
        << parse(R"({"page":{"shot":"data:image/png;base64,AAAA"}})") << QString() << QString();
}

void BrowserResultFormatterTests::screenshots()
{
    QFETCH(QJsonValue, raw);
    QFETCH(QString, screenshot);
    QFETCH(QString, logLine);

    // Made before the result is built so that it records the detection line. Exactly one such line
    // is expected further down.
    LogCapture log;
    const CommandResult result = BrowserResultFormatter::buildBrowserCommandResult(answer(true, raw));
    if (screenshot.isEmpty()) {
        QCOMPARE(result.screenshotDataUrl, std::nullopt);
        QVERIFY(!result.output.contains(u"[Screenshot captured"_s));
        return;
    }
    QCOMPARE(result.screenshotDataUrl, std::optional<QString>(screenshot));
    // With a screenshot, the report carries a placeholder instead of the result. The data URL
    // itself travels only in screenshotDataUrl.
    QVERIFY(result.output.endsWith(u"\n\nResult:\n[Screenshot captured - will be uploaded to storage]"_s));
    QCOMPARE(log.linesContaining(logLine).size(), 1);
}

QTEST_MAIN(BrowserResultFormatterTests)
#include "BrowserResultFormatterTests.moc"
