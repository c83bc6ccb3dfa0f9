#pragma once

#include <QString>

#include <optional>

// Puts a private copy of a folder in place of whatever `destination` holds,
// in steps that never lose the earlier copy to a failed one: the new copy is
// made in a hidden sibling and renamed into place, and only then is the
// earlier one deleted. Links are never followed: a link at the destination is
// replaced itself, not its target, and a link inside the source is refused.
// Folders get mode 0700 and files 0600, since the copy may carry secrets.
class FolderReplacement
{
public:
    struct Outcome
    {
        // The reason, when nothing was replaced.
        std::optional<QString> failure;
        // Something stood at the destination and was replaced.
        bool replacedEarlier = false;
    };

    static Outcome replace(const QString &source, const QString &destination);
};
