#pragma once

#include <QSet>
#include <QString>

// The names of a list the user typed, separated by commas: each piece
// trimmed, empty pieces dropped.
namespace CustomListText {

enum class LetterCase { Keep, Lower };

QSet<QString> parse(const QString &text, LetterCase letterCase);

} // namespace CustomListText
