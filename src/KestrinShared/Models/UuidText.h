#pragma once

#include <QString>

// A fresh random UUID as canonical upper-case text (8-4-4-4-12 hex digits).
QString makeUpperCaseUuid();

// Whether `text` is a UUID in its standard form: 8-4-4-4-12 hex digits of
// either case, without braces or surrounding space.
bool isUuidText(const QString &text);
