/*
 * Builds the agent-facing result of one browser script from the extension's answer.
 * buildBrowserCommandResult renders the raw result as text with formatBrowserPayload, then looks
 * for a screenshot, first in the raw value and then in that text. It shows either a placeholder
 * for the screenshot or the payload cut to maxPayloadCharacters, after the command id, timing and
 * a one-line script preview. Every length is counted in grapheme clusters through
 * QTextBoundaryFinder.
 */
#include "MachineCommands/BrowserResultFormatter.h"

#include "Foundation/Logging/Logger.h"
#include "MachineCommands/BrowserCommandResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// dataUrl fields must start with this, but a string result need only contain it somewhere to count
// as a screenshot.
const QString imageMarker = QStringLiteral("data:image/");

// Lengths count what a reader sees as one character, so an emoji or an
// accented letter is never cut in half.
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString leftCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The text has fewer clusters than asked for, so it is returned uncut.
        if (next == -1)
            return text;
        position = next;
    }
    return text.left(position);
}

QString isoWithMilliseconds(const QDateTime &time)
{
    // The time is converted to UTC first, so the literal Z holds whatever zone it carried.
    // Milliseconds always show as three digits.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString durationText(const BrowserCommandResponse &response)
{
    // msecsTo gives 0 when either time is invalid, so an unset time reads 0.00; 1534 ms prints as
    // 1.53.
    const double seconds = double(response.enqueuedAt.msecsTo(response.completedAt)) / 1000.0;
    return QString::asprintf("%.2f", seconds);
}

bool isImageDataUrl(const QJsonValue &value)
{
    return value.isString() && value.toString().startsWith(imageMarker);
}

// Tries, in order: a top-level dataUrl, a string result containing an image URL, result.dataUrl,
// then the first object with an image dataUrl in an all-object result array. An array holding any
// non-object item is skipped whole.
std::optional<QString> screenshotFrom(const std::optional<QJsonValue> &raw, const QString &payloadText)
{
    if (raw && raw->isObject()) {
        const QJsonObject object = raw->toObject();
        if (isImageDataUrl(object.value(QStringLiteral("dataUrl")))) {
            KLOG_INFO(Command, QStringLiteral("[BROWSER] Screenshot detected via direct dataUrl"));
            return object.value(QStringLiteral("dataUrl")).toString();
        }
        const QJsonValue result = object.value(QStringLiteral("result"));
        if (result.isString() && result.toString().contains(imageMarker)) {
            KLOG_INFO(Command, QStringLiteral("[BROWSER] Screenshot detected via string result"));
            return result.toString();
        }
        if (result.isObject() && isImageDataUrl(result.toObject().value(QStringLiteral("dataUrl")))) {
            KLOG_INFO(Command, QStringLiteral("[BROWSER] Screenshot detected via structured result"));
            return result.toObject().value(QStringLiteral("dataUrl")).toString();
        }
        if (result.isArray()) {
            const QJsonArray items = result.toArray();
            const bool allObjects = std::all_of(items.begin(), items.end(),
                                                [](const QJsonValue &item) { return item.isObject(); });
            if (allObjects) {
                for (const QJsonValue &item : items) {
                    const QJsonValue dataUrl = item.toObject().value(QStringLiteral("dataUrl"));
                    if (isImageDataUrl(dataUrl)) {
                        KLOG_INFO(Command, QStringLiteral("[BROWSER] Screenshot detected via array result"));
                        return dataUrl.toString();
                    }
                }
            }
        }
    }
    // formatBrowserPayload escapes slashes in objects and arrays, so this fallback can only match
    // a payload that was a plain string. It looks only for PNG and JPEG base64, and returns the
    // whole text.
    if (payloadText.contains(QLatin1String("data:image/png;base64,"))
        || payloadText.contains(QLatin1String("data:image/jpeg;base64,"))) {
        KLOG_INFO(Command, QStringLiteral("[BROWSER] Screenshot detected via payload fallback (%1 bytes)")
                               .arg(payloadText.size()));
        return payloadText;
    }
    return std::nullopt;
}

QString resultText(const QString &payloadText)
{
    if (payloadText.isEmpty())
        return QStringLiteral("(no result payload returned)");
    const qsizetype length = characterCount(payloadText);
    if (length <= BrowserResultFormatter::maxPayloadCharacters)
        return payloadText;
    // Keeps maxPayloadCharacters - 3 clusters plus the dots, so a 12500-cluster payload becomes
    // 9997 clusters, "..." and a note reading 12500 to 10000.
    return leftCharacters(payloadText, BrowserResultFormatter::maxPayloadCharacters - 3) + QStringLiteral("...")
           + QStringLiteral("\n\n⚠️ Result truncated from %1 to %2 characters. Consider extracting less data or "
                            "paginating.")
                 .arg(length)
                 .arg(BrowserResultFormatter::maxPayloadCharacters);
}

QString codePreview(const QString &code)
{
    QString preview = code;
    // Only LF is folded to a space before trimming. Over 300 clusters, the preview is cut the same
    // way: 297 plus "...".
    preview.replace(u'\n', u' ');
    preview = preview.trimmed();
    if (characterCount(preview) > BrowserResultFormatter::maxPreviewCharacters)
        preview = leftCharacters(preview, BrowserResultFormatter::maxPreviewCharacters - 3) + QStringLiteral("...");
    return preview;
}

} // namespace

QString BrowserResultFormatter::formatBrowserPayload(const std::optional<QJsonValue> &payload)
{
    // A missing, null or undefined payload all give empty text, which buildBrowserCommandResult
    // treats as no payload.
    if (!payload || payload->isNull() || payload->isUndefined())
        return QString();
    if (payload->isString())
        return payload->toString();
    // toJson ends with a newline, which the final trimmed drops.
    if (payload->isObject() || payload->isArray()) {
        const QJsonDocument document =
            payload->isObject() ? QJsonDocument(payload->toObject()) : QJsonDocument(payload->toArray());
        // Slashes are escaped, so a data URL nested in a value never reads as a bare screenshot.
        return QString::fromUtf8(document.toJson(QJsonDocument::Indented)).replace(u'/', QStringLiteral("\\/")).trimmed();
    }
    if (payload->isBool())
        return payload->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    const double number = payload->toDouble();
    // An integral value prints without a fraction, so 3.0 becomes 3. Others get 17 significant
    // digits, so 0.1 prints as 0.10000000000000001.
    if (number == double(qint64(number)))
        return QString::number(qint64(number));
    return QString::number(number, 'g', 17);
}

CommandResult BrowserResultFormatter::buildBrowserCommandResult(const BrowserCommandResponse &response)
{
    const QString duration = durationText(response);
    const QString preview = codePreview(response.code);
    const QString payloadText = formatBrowserPayload(response.rawResult);
    const std::optional<QString> screenshot = screenshotFrom(response.rawResult, payloadText);
    // A detected screenshot replaces the whole result text with the placeholder, so the payload
    // itself is not shown.
    const QString shownResult =
        screenshot ? QStringLiteral("[Screenshot captured - will be uploaded to storage]") : resultText(payloadText);

    QString details = QStringLiteral("\nCommand ID: ") + response.id + QStringLiteral("\nDuration: ") + duration
                      + QStringLiteral("s\nQueued At: ") + isoWithMilliseconds(response.enqueuedAt)
                      + QStringLiteral("\nCompleted At: ") + isoWithMilliseconds(response.completedAt);
    // The preview line is left out when the script is empty or only whitespace.
    if (!preview.isEmpty())
        details += QStringLiteral("\nJavaScript preview: ") + preview;

    CommandResult result;
    result.success = response.success;
    result.commandId = response.id;
    result.toolUseId = response.toolUseId;
    if (response.success) {
        result.output = QStringLiteral("Browser automation completed successfully.") + details
                        + QStringLiteral("\n\nResult:\n") + shownResult;
        // The screenshot is attached only on success; a failed command keeps at most the
        // placeholder text.
        result.screenshotDataUrl = screenshot;
    } else {
        result.output = QStringLiteral("Browser automation failed.") + details;
        // A failure shows its payload only when the rendered text is non-empty. The error falls
        // back to a generic message when the extension sent none.
        if (!payloadText.isEmpty())
            result.output += QStringLiteral("\n\nLast result payload:\n") + shownResult;
        result.error = response.error.value_or(QStringLiteral("Unknown browser automation error"));
    }
    return result;
}
