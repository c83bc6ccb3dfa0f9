#pragma once

#include "KestrinShared/Models/Project.h"

#include <QList>
#include <QString>

// The "#" project mention of the new-task text: whether the caret stands in
// one, which projects match it, and the text once a project is chosen.
// Positions are QString indexes (what the field's caret counts), so an emoji
// is never split; the length limit counts characters as the user sees them.
class ProjectMention
{
public:
    ProjectMention() = delete;

    // At most this many characters from the "#" (itself included) to the caret.
    static constexpr int maximumLength = 20;

    struct Detection
    {
        bool show = false;
        QString query;

        bool operator==(const Detection &) const = default;
    };

    struct Insertion
    {
        QString text;
        int cursorPosition = 0;
        bool inserted = false; // false: no "#" before the caret, text unchanged
    };

    static Detection detect(const QString &text, int cursorPosition);
    // All projects for an empty query, else those whose name contains it,
    // ignoring letter case; in the given order.
    static QList<Project> filter(const QList<Project> &projects, const QString &query);
    // The same, with the names already lower-cased (`lowerCaseNames`, one per project).
    static QList<Project> filter(const QList<Project> &projects, const QStringList &lowerCaseNames,
                                 const QString &query);
    static QStringList lowerCaseNames(const QList<Project> &projects);
    // The query after the last "#" before the caret becomes the project's
    // full name and one space; the text after the caret stays.
    static Insertion insert(const QString &text, int cursorPosition, const Project &project);
};
