#pragma once

#include <QString>

// A fresh random UUID as canonical upper-case text (8-4-4-4-12 hex digits).
QString makeUpperCaseUuid();
