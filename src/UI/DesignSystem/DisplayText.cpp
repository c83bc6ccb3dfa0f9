#include "UI/DesignSystem/DisplayText.h"

QString DisplayText::bounded(const QString &text)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype cut = maxLength - 1;
    // Never half a character: a surrogate pair stays whole or goes.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}
