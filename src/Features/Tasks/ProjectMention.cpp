/*
 * Finds and completes the "#" project mention in the new-task text. detect reads the query between
 * the last "#" before the caret and the caret, filter narrows projects to names containing that
 * query, and insert replaces the query with a chosen project's name. detect and insert first pass
 * the caret through safeCaret, so a caret between the two halves of a surrogate pair counts as
 * standing before the pair.
 */
#include "Features/Tasks/ProjectMention.h"

#include "Utilities/Extensions/CharacterOffsets.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// The caret, kept off the middle of a surrogate pair.
int safeCaret(const QString &text, int cursorPosition)
{
    // A caret between a high and a low surrogate moves back one, before the pair.
    if (cursorPosition > 0 && cursorPosition < text.size() && text.at(cursorPosition - 1).isHighSurrogate()
        && text.at(cursorPosition).isLowSurrogate())
        return cursorPosition - 1;
    return cursorPosition;
}

} // namespace

ProjectMention::Detection ProjectMention::detect(const QString &text, int cursorPosition)
{
    // A caret at 0 or past the end never shows a mention.
    if (cursorPosition <= 0 || cursorPosition > text.size())
        return {};
    const QString before = text.left(safeCaret(text, cursorPosition));
    const qsizetype hash = before.lastIndexOf(u'#');
    if (hash < 0)
        return {};
    const QString mention = before.mid(hash);
    // The limit counts user-visible characters with the "#" included: "#" plus 19 letters passes,
    // plus 20 does not.
    if (CharacterOffsets::characterCount(mention) > maximumLength)
        return {};
    const QString query = mention.mid(1);
    // Only a space ends a mention: "Buy #wor" with the caret at 8 gives {true, "wor"}, while "#my
    // wo" gives nothing.
    if (query.contains(u' '))
        return {};
    return {true, query};
}

QList<Project> ProjectMention::filter(const QList<Project> &projects, const QString &query)
{
    return filter(projects, lowerCaseNames(projects), query);
}

QStringList ProjectMention::lowerCaseNames(const QList<Project> &projects)
{
    const QLocale locale;
    QStringList names;
    names.reserve(projects.size());
    for (const Project &project : projects)
        names.append(locale.toLower(project.name()));
    return names;
}

QList<Project> ProjectMention::filter(const QList<Project> &projects, const QStringList &lowerCaseNames,
                                      const QString &query)
{
    if (query.isEmpty())
        return projects;
    const QString needle = QLocale().toLower(query);
    QList<Project> matches;
    // The loop stops at the shorter list, so a project without a lower-cased name at its index is
    // never matched.
    for (qsizetype i = 0; i < projects.size() && i < lowerCaseNames.size(); ++i) {
        if (lowerCaseNames[i].contains(needle))
            matches.append(projects[i]);
    }
    return matches;
}

ProjectMention::Insertion ProjectMention::insert(const QString &text, int cursorPosition, const Project &project)
{
    const int caret = safeCaret(text, qBound(0, cursorPosition, int(text.size())));
    const qsizetype hash = text.left(caret).lastIndexOf(u'#');
    if (hash < 0)
        return {text, cursorPosition, false};
    Insertion result;
    // For "Buy #wo" with the caret at 7 and the project "Work", the text becomes "Buy #Work " and
    // the caret 4 + 1 + 4 + 1 = 10.
    result.text = text.left(hash) + u'#' + project.name() + u' ' + text.mid(caret);
    result.cursorPosition = int(hash + 1 + project.name().size() + 1);
    result.inserted = true;
    return result;
}
