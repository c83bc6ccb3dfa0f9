/*
 * Builds the settings table by reading the public env file and then the secret one. Each file's
 * text is split at line breaks, and each line is split once at its first "=" that follows any
 * leading ones. A later insert overwrites an earlier key, so the secret file wins. The production
 * override runs last, so it sees both files.
 */
#include "Foundation/Config/EnvFileTable.h"

#include <QFile>

namespace {

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    // LF, VT, FF, CR, NEL and the Unicode line and paragraph separators all end a line, so CRLF
    // yields an empty run that parseInto skips.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Blanks and tabs, not line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

void parseLine(EnvFileTable::Table &table, QStringView line)
{
    // Leading "=" signs would only make empty fields, so they are skipped;
    // the line then splits once, at the next "=".
    qsizetype keyStart = 0;
    while (keyStart < line.size() && line[keyStart] == u'=')
        ++keyStart;
    const qsizetype separator = line.indexOf(u'=', keyStart);
    // A line with no "=" or nothing after it adds nothing, so "KEY=" leaves any earlier value in
    // place; "=a=b" gives key "a" and value "b".
    if (separator < 0 || separator + 1 >= line.size())
        return;
    const QStringView key = trimmedBlanks(line.sliced(keyStart, separator - keyStart));
    const QStringView value = trimmedBlanks(line.sliced(separator + 1));
    table.insert(key.toString(), value.toString());
}

} // namespace

EnvFileTable::Table EnvFileTable::load(const QString &resourceDir)
{
    Table table;
    loadEnvFile(table, resourceDir + QStringLiteral("/.env.public"));
    loadEnvFile(table, resourceDir + QStringLiteral("/.env.secret"));
    applyProductionOverride(table);
    return table;
}

void EnvFileTable::loadEnvFile(Table &table, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    parseInto(table, QString::fromUtf8(file.readAll()));
}

void EnvFileTable::parseInto(Table &table, QStringView text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isNewline(text[i])) {
            // Empty runs between consecutive breaks are skipped; the pass at i == size flushes a
            // last line that has no break after it.
            if (i > start)
                parseLine(table, text.sliced(start, i - start));
            start = i + 1;
        }
    }
}

void EnvFileTable::applyProductionOverride(Table &table)
{
    const auto testing = table.constFind(QStringLiteral("TESTING"));
    // Any letter case counts, e.g. "TRUE", and the file values are then left untouched.
    if (testing != table.constEnd() && testing.value().toLower() == QLatin1StringView("true"))
        return;
    static const std::pair<const char *, const char *> overrides[] = {
        {"PROD_SUPABASE_URL", "SUPABASE_URL"},
        {"PROD_SUPABASE_KEY", "SUPABASE_KEY"},
        {"PROD_SUPABASE_SERVICE_ROLE_KEY", "SUPABASE_SERVICE_ROLE_KEY"},
    };
    for (const auto &[production, key] : overrides) {
        const QString value = table.value(QString::fromLatin1(production));
        // An empty production value leaves the plain key as the files set it.
        if (!value.isEmpty())
            table.insert(QString::fromLatin1(key), value);
    }
}
