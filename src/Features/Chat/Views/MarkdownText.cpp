#include "Features/Chat/Views/MarkdownText.h"

#include "Features/Chat/Views/ChatUrlPolicy.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <vector>

// Every step below is one pass over the line, or a fixed number of them:
// message text comes from other members and from the agent, and patterns that
// back-track made some lines take seconds to render.

namespace {

// Protected spans (code, links, literal images) are swapped for markers the
// escaped text cannot contain, so emphasis never reaches inside them.
constexpr QChar markerOpen(0xE000);
constexpr QChar markerClose(0xE001);

QString linkColourStyle()
{
    return QStringLiteral("color: rgba(255, 255, 255, 153); text-decoration: underline;");
}

QString unescapeHtml(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

bool isWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// For every position, where the next character of a kind is (or the end):
// lets each bracket look-up take constant time.
class NextOf
{
public:
    template<typename Predicate>
    NextOf(QStringView text, Predicate isWanted)
        : m_next(size_t(text.size()) + 1, text.size())
    {
        for (qsizetype at = text.size() - 1; at >= 0; --at)
            m_next[size_t(at)] = isWanted(text[at]) ? at : m_next[size_t(at) + 1];
    }

    qsizetype from(qsizetype at) const { return at >= qsizetype(m_next.size()) ? m_next.back() : m_next[size_t(at)]; }

private:
    std::vector<qsizetype> m_next;
};

struct Match
{
    qsizetype start = 0; // of the whole match
    qsizetype end = 0;   // one past it
    QStringView first;   // what the form holds: code, label
    QStringView second;  // a link's target
};

// `code` with at least one character between the backticks.
std::vector<Match> codeSpans(QStringView text)
{
    std::vector<Match> found;
    const NextOf backtick(text, [](QChar c) { return c == u'`'; });
    for (qsizetype at = backtick.from(0); at < text.size();) {
        const qsizetype close = backtick.from(at + 1);
        if (close >= text.size())
            break;
        if (close == at + 1) { // "``": the second may open a span
            at = close;
            continue;
        }
        found.push_back({at, close + 1, text.mid(at + 1, close - at - 1), {}});
        at = backtick.from(close + 1);
    }
    return found;
}

// ![label](anything): kept as typed, so no part of it turns into a link.
std::vector<Match> imageSyntax(QStringView text)
{
    std::vector<Match> found;
    const NextOf closeBracket(text, [](QChar c) { return c == u']'; });
    const NextOf closeParen(text, [](QChar c) { return c == u')'; });
    for (qsizetype at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != u'!' || text[at + 1] != u'[')
            continue;
        const qsizetype labelEnd = closeBracket.from(at + 2);
        if (labelEnd + 1 >= text.size() || text[labelEnd + 1] != u'(')
            continue;
        const qsizetype targetEnd = closeParen.from(labelEnd + 2);
        if (targetEnd >= text.size())
            continue;
        found.push_back({at, targetEnd + 1, {}, {}});
        at = targetEnd;
    }
    return found;
}

// [label](target): a label of one character or more, a target without
// spaces or ")".
std::vector<Match> linkSyntax(QStringView text)
{
    std::vector<Match> found;
    const NextOf closeBracket(text, [](QChar c) { return c == u']'; });
    const NextOf targetStop(text, [](QChar c) { return c == u')' || isSpace(c); });
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] != u'[')
            continue;
        const qsizetype labelEnd = closeBracket.from(at + 1);
        if (labelEnd == at + 1 || labelEnd + 1 >= text.size() || text[labelEnd + 1] != u'(')
            continue;
        const qsizetype targetEnd = targetStop.from(labelEnd + 2);
        if (targetEnd >= text.size() || text[targetEnd] != u')' || targetEnd == labelEnd + 2)
            continue;
        found.push_back({at, targetEnd + 1, text.mid(at + 1, labelEnd - at - 1),
                         text.mid(labelEnd + 2, targetEnd - labelEnd - 2)});
        at = targetEnd;
    }
    return found;
}

// One kind of emphasis: its mark, its tag, and whether the mark must stand
// apart from words ("_" often sits inside names; a single "*" also stands
// apart from other stars).
struct EmphasisRule
{
    QStringView mark;
    QLatin1String tag;
    bool apartFromWords;
    bool singleStar;
};

constexpr EmphasisRule emphasisRules[] = {
    {u"**", QLatin1String("b"), false, false}, {u"__", QLatin1String("b"), true, false},
    {u"~~", QLatin1String("s"), false, false}, {u"*", QLatin1String("i"), true, true},
    {u"_", QLatin1String("i"), true, false},
};

class EmphasisRenderer
{
public:
    // Applies the rules from `rule` on: each one splits the text into marked
    // and unmarked pieces and hands every piece to the next, so tags always
    // nest and each rule looks at each character once.
    static QString render(QStringView text, size_t rule = 0)
    {
        if (rule == std::size(emphasisRules) || text.isEmpty())
            return text.toString();
        const EmphasisRule &current = emphasisRules[rule];
        const qsizetype width = current.mark.size();
        QString out;
        qsizetype copied = 0;
        for (qsizetype at = 0; at + width <= text.size(); ++at) {
            if (!opens(text, at, current))
                continue;
            const qsizetype close = closing(text, at, current);
            if (close < 0)
                break; // no later mark can close either
            out += render(text.mid(copied, at - copied), rule + 1);
            out += u'<';
            out += current.tag;
            out += u'>';
            out += render(text.mid(at + width, close - at - width), rule + 1);
            out += QLatin1String("</");
            out += current.tag;
            out += u'>';
            copied = close + width;
            at = copied - 1;
        }
        out += render(text.mid(copied), rule + 1);
        return out;
    }

private:
    static bool isMarkAt(QStringView text, qsizetype at, const EmphasisRule &rule)
    {
        return at >= 0 && at + rule.mark.size() <= text.size() && text.mid(at, rule.mark.size()) == rule.mark;
    }

    // A single "*" must not be part of a longer run of stars.
    static bool isLoneStar(QChar c, const EmphasisRule &rule) { return rule.singleStar && c == u'*'; }

    static bool opens(QStringView text, qsizetype at, const EmphasisRule &rule)
    {
        if (!isMarkAt(text, at, rule))
            return false;
        const qsizetype after = at + rule.mark.size();
        if (after >= text.size() || isSpace(text[after]) || isLoneStar(text[after], rule))
            return false;
        if (at > 0) {
            const QChar before = text[at - 1];
            if (rule.apartFromWords && isWordCharacter(before))
                return false;
            if (isLoneStar(before, rule))
                return false;
        }
        return true;
    }

    static bool closes(QStringView text, qsizetype at, const EmphasisRule &rule)
    {
        if (!isMarkAt(text, at, rule))
            return false;
        const QChar before = text[at - 1];
        if (isSpace(before) || isLoneStar(before, rule))
            return false;
        const qsizetype after = at + rule.mark.size();
        if (after < text.size()) {
            if (rule.apartFromWords && isWordCharacter(text[after]))
                return false;
            if (isLoneStar(text[after], rule))
                return false;
        }
        return true;
    }

    // The first mark that closes the one opening at `open`, around something
    // more than marks alone (a run of stars stays as typed); -1 if none does.
    // If none does, no later opening mark finds one either: the text between
    // it and any closing mark is only shorter.
    static qsizetype closing(QStringView text, qsizetype open, const EmphasisRule &rule)
    {
        const qsizetype width = rule.mark.size();
        const QChar markCharacter = rule.mark.front();
        bool holdsText = false;
        for (qsizetype at = open + width + 1; at + width <= text.size(); ++at) {
            holdsText = holdsText || text[at - 1] != markCharacter;
            if (holdsText && closes(text, at, rule))
                return at;
        }
        return -1;
    }
};

class InlineRenderer
{
public:
    QString render(const QString &escaped)
    {
        QString text = protect(escaped, codeSpans(escaped), [](const Match &m) {
            return QStringLiteral("<code>%1</code>").arg(m.first);
        });
        text = protect(text, imageSyntax(text), [&text](const Match &m) {
            return QStringView(text).mid(m.start, m.end - m.start).toString();
        });
        text = protect(text, linkSyntax(text), [this, &text](const Match &m) { return link(text, m); });
        return restore(EmphasisRenderer::render(text));
    }

private:
    static QString link(QStringView text, const Match &match)
    {
        const QString escapedTarget = match.second.toString();
        const QUrl url(unescapeHtml(escapedTarget), QUrl::StrictMode);
        if (!ChatUrlPolicy::isOpenableLink(url))
            return text.mid(match.start, match.end - match.start).toString(); // shown as typed, never clickable
        return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
            .arg(escapedTarget, linkColourStyle(), EmphasisRenderer::render(match.first));
    }

    template<typename Render>
    QString protect(const QString &text, const std::vector<Match> &matches, Render render)
    {
        if (matches.empty())
            return text;
        QString out;
        out.reserve(text.size());
        qsizetype last = 0;
        for (const Match &match : matches) {
            out += QStringView(text).mid(last, match.start - last);
            out += markerOpen + QString::number(m_spans.size()) + markerClose;
            m_spans.append(render(match));
            last = match.end;
        }
        out += QStringView(text).mid(last);
        return out;
    }

    QString restore(QString text) const
    {
        static const QRegularExpression marker(QStringLiteral("%1(\\d+)%2").arg(markerOpen, markerClose));
        // Spans may hold markers of earlier spans (a code span inside a link
        // label), so repeat until none is left.
        for (int round = 0; round < 3 && text.contains(markerOpen); ++round) {
            QString out;
            qsizetype last = 0;
            auto it = marker.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                out += QStringView(text).mid(last, match.capturedStart() - last);
                out += m_spans.value(match.captured(1).toInt());
                last = match.capturedEnd();
            }
            out += QStringView(text).mid(last);
            text = out;
        }
        return text;
    }

    QStringList m_spans;
};

} // namespace

QString MarkdownText::toRichText(const QString &text)
{
    QString source = text;
    source.replace(QLatin1String("\\n"), QLatin1String("\n"));
    source.replace(markerOpen, QChar::ReplacementCharacter);
    source.replace(markerClose, QChar::ReplacementCharacter);

    // Lines between ``` fences are code: shown as written in a fixed-width
    // face, the fence lines themselves left out. Every line stays a line of
    // the one paragraph, so nothing depends on block spacing.
    QStringList lines;
    bool inCode = false;
    for (const QString &line : source.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("```"))) {
            inCode = !inCode;
            continue;
        }
        if (inCode)
            lines.append(QStringLiteral("<span style=\"font-family: monospace;\">%1</span>").arg(line.toHtmlEscaped()));
        else
            lines.append(InlineRenderer().render(line.toHtmlEscaped()));
    }
    return QStringLiteral("<span style=\"white-space: pre-wrap;\">%1</span>").arg(lines.join(QLatin1String("<br/>")));
}
