/*
 * Creates upper-case UUID text, and checks whether a text has the 8-4-4-4-12 UUID layout.
 */
#include "KestrinShared/Models/UuidText.h"

#include <QUuid>

namespace {

bool isAsciiHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString makeUpperCaseUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isUuidText(const QString &text)
{
    // Hyphens must sit at indices 8, 13, 18 and 23, and every other position must be an ASCII hex
    // digit of either case.
    if (text.size() != 36)
        return false;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (index == 8 || index == 13 || index == 18 || index == 23) {
            if (c != u'-')
                return false;
        } else if (!isAsciiHexDigit(c)) {
            return false;
        }
    }
    return true;
}
