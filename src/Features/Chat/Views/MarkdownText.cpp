#include "Features/Chat/Views/MarkdownText.h"

#include "Features/Chat/Views/ChatUrlPolicy.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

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

class InlineRenderer
{
public:
    QString render(QString escaped)
    {
        escaped = protect(escaped, codeSpan(), [](const QRegularExpressionMatch &m) {
            return QStringLiteral("<code>%1</code>").arg(m.captured(1));
        });
        escaped = protect(escaped, imageSyntax(), [](const QRegularExpressionMatch &m) { return m.captured(0); });
        escaped = protect(escaped, linkSyntax(), [this](const QRegularExpressionMatch &m) { return link(m); });
        escaped = emphasis(escaped);
        return restore(escaped);
    }

private:
    static const QRegularExpression &codeSpan()
    {
        static const QRegularExpression re(QStringLiteral("`([^`\\n]+)`"));
        return re;
    }
    static const QRegularExpression &imageSyntax()
    {
        static const QRegularExpression re(QStringLiteral("!\\[[^\\]\\n]*\\]\\([^)\\n]*\\)"));
        return re;
    }
    static const QRegularExpression &linkSyntax()
    {
        static const QRegularExpression re(QStringLiteral("\\[([^\\]\\n]+)\\]\\(([^)\\s]+)\\)"));
        return re;
    }

    QString link(const QRegularExpressionMatch &match)
    {
        const QString escapedTarget = match.captured(2);
        const QUrl url(unescapeHtml(escapedTarget), QUrl::StrictMode);
        if (!ChatUrlPolicy::isOpenableLink(url))
            return match.captured(0); // shown as typed, never clickable
        return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
            .arg(escapedTarget, linkColourStyle(), emphasis(match.captured(1)));
    }

    static QString emphasis(QString text)
    {
        static const struct
        {
            QRegularExpression pattern;
            const char *tag;
        } rules[] = {
            {QRegularExpression(QStringLiteral("\\*\\*(?=\\S)(.+?)(?<=\\S)\\*\\*")), "b"},
            {QRegularExpression(QStringLiteral("(?<![\\w])__(?=\\S)(.+?)(?<=\\S)__(?![\\w])")), "b"},
            {QRegularExpression(QStringLiteral("~~(?=\\S)(.+?)(?<=\\S)~~")), "s"},
            {QRegularExpression(QStringLiteral("(?<![\\w*])\\*(?=[^\\s*])(.+?)(?<=[^\\s*])\\*(?![\\w*])")), "i"},
            {QRegularExpression(QStringLiteral("(?<![\\w])_(?=\\S)(.+?)(?<=\\S)_(?![\\w])")), "i"},
        };
        for (const auto &rule : rules) {
            const QString tag = QString::fromLatin1(rule.tag);
            text.replace(rule.pattern, QStringLiteral("<%1>\\1</%1>").arg(tag));
        }
        return text;
    }

    template<typename Render>
    QString protect(const QString &text, const QRegularExpression &pattern, Render render)
    {
        QString out;
        qsizetype last = 0;
        auto it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            out += QStringView(text).mid(last, match.capturedStart() - last);
            out += markerOpen + QString::number(m_spans.size()) + markerClose;
            m_spans.append(render(match));
            last = match.capturedEnd();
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
