#include "KestrinShared/Models/UuidText.h"

#include <QUuid>

QString makeUpperCaseUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
