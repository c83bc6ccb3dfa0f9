#pragma once

#include <QString>

// Rewrites an M4A, fragmented or cut short, as a plain one holding every
// whole audio packet, without decoding: into a temporary file beside it
// (the user's only, like the file), which then takes its place.
class M4aRemuxer
{
public:
    // False, with `error` set, when the file holds no playable audio or
    // cannot be rewritten; the file is left as it was then.
    static bool remuxInPlace(const QString &path, QString &error);
    // Removes the temporary copies of `path` that a rewrite cut short by a
    // crash left beside it: our own regular files only, never a link.
    static void removeAbandonedCopies(const QString &path);
};
