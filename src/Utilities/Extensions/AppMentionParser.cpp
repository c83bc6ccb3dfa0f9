#include "Utilities/Extensions/AppMentionParser.h"

#include "Foundation/Logging/Logger.h"
#include "Utilities/Extensions/CharacterOffsets.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A mention word is made of letters, marks, digits and connector punctuation
// in any script. PCRE2's own \w, even with Unicode properties, leaves out
// marks, so a decomposed "é" would cut a name in two.
QRegularExpression compileWithWords(const QString &head, const QString &tail)
{
    // Unicode properties make \s match every kind of white space.
    return QRegularExpression(head + QStringLiteral("[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]") + tail,
                              QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression &mentionPattern()
{
    static const QRegularExpression pattern =
        compileWithWords(QStringLiteral("(?:^|\\s)@("), QStringLiteral("+)"));
    return pattern;
}

// (*ANY) lets "$" also stop before any final line break (CR, LF, CRLF,
// NEL, LS, PS, ...), not only before a final LF.
const QRegularExpression &partialMentionPattern()
{
    static const QRegularExpression pattern =
        compileWithWords(QStringLiteral("(*ANY)@("), QStringLiteral("*)$"));
    return pattern;
}

const QRegularExpression &replaceablePattern()
{
    static const QRegularExpression pattern =
        compileWithWords(QStringLiteral("(*ANY)@"), QStringLiteral("*$"));
    return pattern;
}

// Orders by Unicode code point, not by UTF-16 code unit: a supplementary
// character (a surrogate pair) must sort after U+E000..U+FFFF.
char32_t codePointOrderKey(char16_t unit)
{
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    if (unit >= 0xD800)
        return char32_t(unit) + 0x2000;
    return unit;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Whether the lower-cased `text` contains `needle` (already lower-cased).
// Plain ASCII on both sides, as app names nearly always are, compares
// without making a lower-cased copy on every keystroke.
bool loweredContains(const QString &text, const QString &needle, bool asciiNeedle)
{
    if (asciiNeedle && isAscii(text))
        return QStringView(text).contains(needle, Qt::CaseInsensitive);
    return text.toLower().contains(needle);
}

bool precedesInCodePointOrder(const QString &left, const QString &right)
{
    return std::lexicographical_compare(
        left.cbegin(), left.cend(), right.cbegin(), right.cend(), [](QChar a, QChar b) {
            return codePointOrderKey(a.unicode()) < codePointOrderKey(b.unicode());
        });
}

AppSuggestion suggestionFor(const AppItem &app)
{
    AppSuggestion suggestion;
    suggestion.id = QUuid::createUuid();
    suggestion.appName = app.app_name();
    suggestion.displayName = app.display_name();
    suggestion.isConnected = app.is_connected();
    suggestion.mentionText = app.app_name().toLower();
    suggestion.iconUrl = app.icon_url();
    suggestion.appId = app.app_id();
    suggestion.isPerson = false;
    return suggestion;
}

} // namespace

AppMentionParser::Extraction AppMentionParser::extractMentions(const QString &text,
                                                               const QList<AppItem> & /*availableApps*/)
{
    const QRegularExpression &pattern = mentionPattern();
    if (!pattern.isValid()) {
        KLOG_ERROR(System, QStringLiteral("Failed to parse mentions: ") + pattern.errorString());
        return {text, {}};
    }

    QStringList mentions;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QString word = matches.next().captured(1).toLower();
        if (!mentions.contains(word))
            mentions.append(word);
    }
    return {text, mentions};
}

AppMentionParser::SuggestionQuery AppMentionParser::shouldShowSuggestions(const QString &text,
                                                                          int cursorPosition)
{
    if (cursorPosition <= 0 || cursorPosition > CharacterOffsets::characterCount(text))
        return {};

    const QRegularExpression &pattern = partialMentionPattern();
    if (!pattern.isValid()) {
        KLOG_ERROR(System, QStringLiteral("Failed to check for suggestions: ") + pattern.errorString());
        return {};
    }

    const QString beforeCursor = text.left(CharacterOffsets::utf16Index(text, cursorPosition));
    const QRegularExpressionMatch match = pattern.match(beforeCursor);
    if (!match.hasMatch())
        return {};

    // Only a blank may precede the "@": this keeps e-mail addresses and
    // "@" at the start of a new line from opening the list.
    const qsizetype at = match.capturedStart();
    if (at > 0 && beforeCursor.at(at - 1) != u' ')
        return {};

    return {true, match.captured(1)};
}

QList<AppSuggestion> AppMentionParser::filterApps(const QList<AppItem> &apps, const QString &query,
                                                  bool includeDisconnected)
{
    const QString needle = query.toLower();
    const bool asciiNeedle = isAscii(needle);
    // The query is what the user is typing: its length at info.
    KLOG_INFO(Chat, QStringLiteral("filterApps called with ") + QString::number(apps.size())
                        + QStringLiteral(" apps, query of %1 chars").arg(query.size()));
    KLOG_DEBUG(Chat, QStringLiteral("filterApps query: '") + query + u'\'');

    QList<AppSuggestion> suggestions;
    for (const AppItem &app : apps) {
        if (!app.is_connected() && !includeDisconnected)
            continue;
        if (!needle.isEmpty() && !loweredContains(app.app_name(), needle, asciiNeedle)
            && !loweredContains(app.display_name(), needle, asciiNeedle))
            continue;
        suggestions.append(suggestionFor(app));
    }

    std::stable_sort(suggestions.begin(), suggestions.end(),
                     [](const AppSuggestion &left, const AppSuggestion &right) {
                         if (left.isConnected != right.isConnected)
                             return left.isConnected;
                         return precedesInCodePointOrder(left.displayName, right.displayName);
                     });

    KLOG_INFO(Chat, QStringLiteral("Returning ") + QString::number(suggestions.size())
                        + QStringLiteral(" suggestions:"));
    for (const AppSuggestion &suggestion : std::as_const(suggestions))
        KLOG_INFO(Chat, QStringLiteral("  - ") + suggestion.displayName + QStringLiteral(" (")
                            + suggestion.appName + u')');
    return suggestions;
}

AppMentionParser::Insertion AppMentionParser::insertMention(const QString &name, const QString &text,
                                                            int cursorPosition)
{
    if (cursorPosition < 1 || cursorPosition > CharacterOffsets::characterCount(text))
        return {text, cursorPosition};

    const qsizetype split = CharacterOffsets::utf16Index(text, cursorPosition);
    const QString beforeCursor = text.left(split);
    const QString afterCursor = text.mid(split);
    const QString mention = u'@' + name + u' ';

    const QRegularExpression &pattern = replaceablePattern();
    if (!pattern.isValid()) {
        KLOG_ERROR(System, QStringLiteral("Failed to insert mention: ") + pattern.errorString());
    } else if (const QRegularExpressionMatch match = pattern.match(beforeCursor); match.hasMatch()) {
        // The half-typed word goes and the full mention is put at the cursor,
        // so the cursor ends right after the inserted blank.
        QString newBeforeCursor = beforeCursor;
        newBeforeCursor.remove(match.capturedStart(), match.capturedLength());
        newBeforeCursor += mention;
        return {newBeforeCursor + afterCursor, CharacterOffsets::characterCount(newBeforeCursor)};
    }

    return {beforeCursor + mention + afterCursor, cursorPosition + CharacterOffsets::characterCount(mention)};
}
