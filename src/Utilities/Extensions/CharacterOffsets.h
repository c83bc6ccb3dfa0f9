#pragma once

#include <QString>

// Converts between the two units a composer position can be given in: QString
// indexes (UTF-16 code units, what Qt's text cursors count) and characters as
// the user sees them (grapheme clusters: an emoji, a flag or a letter with its
// accents is one character). Mention positions are exchanged in characters.
class CharacterOffsets
{
public:
    CharacterOffsets() = delete;

    // How many user-perceived characters `text` holds.
    static int characterCount(const QString &text);
    // The character position of a code-unit index; an index inside a
    // character counts that character as passed.
    static int characterPosition(const QString &text, qsizetype utf16Index);
    // The code-unit index where character `position` starts (the text's size
    // for its character count); clamped to the text.
    static qsizetype utf16Index(const QString &text, int position);
};
