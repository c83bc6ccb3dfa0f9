#pragma once

#include "UI/DesignSystem/AppTheme.h"
#include "UI/DesignSystem/ThemeColors.h"

#include <QObject>
#include <QPalette>

// Holds the selected theme for the whole program. The choice is made once at
// start: the process environment's APP_THEME first, then the stored
// "selectedTheme", then the default. Only an explicit assignment stores it.
class ThemeManager : public QObject
{
    Q_OBJECT

public:
    // The shell's; without the shell, one made on first use.
    static ThemeManager &shared();
    // Starts from the theme selectInitialTheme() picks.
    ThemeManager();

    AppTheme currentTheme() const { return m_currentTheme; }
    // Stores the theme's raw value under "selectedTheme" on every assignment.
    void setCurrentTheme(AppTheme theme);

    // A fresh colour set of the current theme on every call.
    ThemeColors colors() const;

    // The start-up selection on its own (logs which source decided), so it
    // can be checked without the process-wide instance.
    static AppTheme selectInitialTheme();

    // The program's dark palette, its tooltip colours and the base style
    // sheet (given to the menus and scroll bars it styles), applied to the
    // running QApplication, with the focus ring; every surface is designed
    // for dark backgrounds.
    static void applyApplicationPalette();
    static QPalette darkPalette();
    static QString baseStyleSheet();

signals:
    void themeChanged();

private:
    AppTheme m_currentTheme;
};
