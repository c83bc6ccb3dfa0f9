/*
 * Maps between UTF-16 indexes and user-visible character positions by walking grapheme boundaries
 * from the start of the text, so each call costs time in proportion to the text before the
 * position.
 */
#include "Utilities/Extensions/CharacterOffsets.h"

#include <QTextBoundaryFinder>

int CharacterOffsets::characterCount(const QString &text)
{
    return characterPosition(text, text.size());
}

int CharacterOffsets::characterPosition(const QString &text, qsizetype utf16Index)
{
    if (utf16Index <= 0 || text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype boundary = 0;
    // Counts boundaries until one reaches the index, so an index inside a cluster counts that
    // cluster: for "e" plus a combining accent, index 1 gives 1.
    while (boundary < utf16Index) {
        boundary = finder.toNextBoundary();
        if (boundary < 0)
            break;
        ++characters;
    }
    return characters;
}

qsizetype CharacterOffsets::utf16Index(const QString &text, int position)
{
    if (position <= 0 || text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype boundary = 0;
    for (int passed = 0; passed < position; ++passed) {
        const qsizetype next = finder.toNextBoundary();
        // Past the last boundary the loop stops, and the index stays at the text's size.
        if (next < 0)
            break;
        boundary = next;
    }
    return boundary;
}
