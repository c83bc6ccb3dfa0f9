/*
 * Maps each theme to its stored string and label, and a string back to a theme by scanning
 * allCases.
 */
#include "UI/DesignSystem/AppTheme.h"

namespace AppThemes {

const QList<AppTheme> &allCases()
{
    static const QList<AppTheme> cases{AppTheme::transparent};
    return cases;
}

QString rawValue(AppTheme theme)
{
    switch (theme) {
    case AppTheme::transparent:
        return QStringLiteral("transparent");
    }
    return {};
}

QString displayName(AppTheme theme)
{
    switch (theme) {
    case AppTheme::transparent:
        return QStringLiteral("Transparent");
    }
    return {};
}

std::optional<AppTheme> fromRawValue(const QString &value)
{
    // A theme is found only if allCases lists it, so a new enumerator belongs there as well as in
    // both switches.
    for (const AppTheme theme : allCases()) {
        if (rawValue(theme) == value)
            return theme;
    }
    return std::nullopt;
}

} // namespace AppThemes
