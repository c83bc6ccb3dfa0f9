#include "ActivityTracking/Privacy/CustomListText.h"

namespace CustomListText {

QSet<QString> parse(const QString &text, LetterCase letterCase)
{
    QSet<QString> names;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        QString name = piece.trimmed();
        if (letterCase == LetterCase::Lower)
            name = name.toLower();
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

} // namespace CustomListText
