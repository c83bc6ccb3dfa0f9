#pragma once

#include <QList>
#include <QString>

#include <optional>

// The themes the program knows. There is one: its surfaces are translucent
// and its text is white.
enum class AppTheme { transparent };

namespace AppThemes {

const QList<AppTheme> &allCases();
QString rawValue(AppTheme theme);
// The label used in log lines ("Transparent").
QString displayName(AppTheme theme);
// Exact match on the raw value; letter case counts.
std::optional<AppTheme> fromRawValue(const QString &rawValue);

} // namespace AppThemes
