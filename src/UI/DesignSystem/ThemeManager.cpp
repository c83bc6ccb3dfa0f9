/*
 * Keeps the program's theme choice and builds its look. The theme is picked once from the
 * environment, the stored setting or the default, and changes later only through
 * setCurrentTheme(), which stores it and signals themeChanged. colors() maps the current theme to
 * a fresh colour set. The static helpers build a dark palette and a menu and scroll bar style
 * sheet, and applyApplicationPalette() puts these on the running QApplication together with the
 * style, the tooltip colours and the focus and Return-key helpers.
 */
#include "UI/DesignSystem/ThemeManager.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/SharedInstance.h"
#include "UI/DesignSystem/FocusRing.h"
#include "UI/DesignSystem/KestrinStyle.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/ReturnActivatesButtons.h"
#include "UI/DesignSystem/RingFocusStyle.h"
#include "UI/DesignSystem/TargetedStyleSheet.h"

#include <QApplication>
#include <QSettings>
#include <QToolTip>

namespace {

const QString selectedThemeKey = QStringLiteral("selectedTheme");
const char *const themeEnvironmentVariable = "APP_THEME";

// Turns a colour into a style sheet rgba() whose alpha is a fraction with at most three
// significant digits, so white at alpha 1/3 gives rgba(255, 255, 255, 0.333).
QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'g', 3));
}

} // namespace

ThemeManager::ThemeManager()
    : m_currentTheme(selectInitialTheme())
{
}

ThemeManager &ThemeManager::shared()
{
    // An instance owned elsewhere wins; the local static is made only on the first call that finds
    // no owned instance.
    if (ThemeManager *owned = SharedInstance<ThemeManager>::owned())
        return *owned;
    static ThemeManager unowned;
    return unowned;
}

void ThemeManager::setCurrentTheme(AppTheme theme)
{
    // The value is stored on every call, even an unchanged one, but themeChanged fires only when
    // the theme really changes.
    const bool changed = theme != m_currentTheme;
    m_currentTheme = theme;
    QSettings().setValue(selectedThemeKey, AppThemes::rawValue(theme));
    if (changed)
        emit themeChanged();
}

ThemeColors ThemeManager::colors() const
{
    switch (m_currentTheme) {
    case AppTheme::transparent:
        return TransparentThemeColors();
    }
    return TransparentThemeColors();
}

AppTheme ThemeManager::selectInitialTheme()
{
    // Only the running process's environment counts here, not the env files.
    if (qEnvironmentVariableIsSet(themeEnvironmentVariable)) {
        // The value is lower-cased before lookup, and an unrecognised value falls through to the
        // stored setting.
        const QString value = qEnvironmentVariable(themeEnvironmentVariable).toLower();
        if (const auto theme = AppThemes::fromRawValue(value)) {
            KLOG_INFO(UI, QStringLiteral("Theme set from environment: %1").arg(AppThemes::displayName(*theme)));
            return *theme;
        }
    }

    const QString stored = QSettings().value(selectedThemeKey).toString();
    if (const auto theme = AppThemes::fromRawValue(stored)) {
        KLOG_INFO(UI, QStringLiteral("Theme loaded from UserDefaults: %1").arg(AppThemes::displayName(*theme)));
        return *theme;
    }

    const AppTheme fallback = AppTheme::transparent;
    KLOG_INFO(UI, QStringLiteral("Using default theme: %1").arg(AppThemes::displayName(fallback)));
    return fallback;
}

QPalette ThemeManager::darkPalette()
{
    const QColor window = KestrinTheme::kestrinMarvoBlack();
    // darker(125) divides the brightness by 1.25, so text fields sit slightly below the window
    // colour.
    const QColor base = window.darker(125);
    const QColor raised = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
    const QColor text(Qt::white);
    QColor disabledText(Qt::white);
    // This is 40% white, used below for the three text roles of disabled widgets.
    disabledText.setAlphaF(0.4f);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, raised);
    palette.setColor(QPalette::ToolTipBase, raised);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, raised);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, KestrinTheme::kestrinRosePrimary());
    palette.setColor(QPalette::Light, raised.lighter(150));
    palette.setColor(QPalette::Midlight, raised.lighter(120));
    palette.setColor(QPalette::Mid, raised.darker(120));
    palette.setColor(QPalette::Dark, window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, KestrinTheme::kestrinRosePrimary());
    palette.setColor(QPalette::HighlightedText, KestrinTheme::kestrinMarvoBlack());
    palette.setColor(QPalette::Link, KestrinTheme::kestrinRosePrimary());
    palette.setColor(QPalette::LinkVisited, KestrinTheme::kestrinRosePrimary().darker(115));
    // Only the Disabled group is changed, so enabled widgets keep full white text.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

QString ThemeManager::baseStyleSheet()
{
    // Only program-wide rules live here; each view styles its own surfaces.
    const QString marvo = cssColor(KestrinTheme::kestrinMarvoBlack());
    const QString roseBorder = cssColor(KestrinTheme::withOpacity(KestrinTheme::kestrinRoseQuaternary(), 1.5));
    const QString roseHover = cssColor(KestrinTheme::kestrinRoseQuaternary());
    // %1 fills the menu background, %2 its border and %3 the selected item. Scroll bars get a thin
    // transparent vertical track with a rounded translucent handle and no arrow buttons.
    return QStringLiteral(
               "QMenu { color: white; background-color: %1; border: 1px solid %2; border-radius: 8px; padding: 4px; }\n"
               "QMenu::item { padding: 6px 16px 6px 8px; border-radius: 6px; }\n"
               "QMenu::item:selected { background-color: %3; }\n"
               "QMenu::item:disabled { color: rgba(255, 255, 255, 0.5); }\n"
               "QMenu::separator { height: 1px; background: rgba(255, 255, 255, 0.1); margin: 4px 6px; }\n"
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
               "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.2); border-radius: 4px; min-height: 24px; }\n"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }\n")
        .arg(marvo, roseBorder, roseHover);
}

void ThemeManager::applyApplicationPalette()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a QApplication there are no widgets to style.
    if (!application)
        return;
    // Fusion follows the palette faithfully on every desktop; native styles
    // may ignore a dark palette.
    QApplication::setStyle(new RingFocusStyle(new KestrinStyle));
    // Setting the palette after the style keeps the style change from resetting it.
    QApplication::setPalette(darkPalette());
    // Tooltips keep a palette of their own, so the dark tooltip colours are set there as well.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, KestrinTheme::kestrinMarvoBlack());
    tips.setColor(QPalette::ToolTipText, Qt::white);
    QToolTip::setPalette(tips);
    TargetedStyleSheet::install(baseStyleSheet());
    // Views style their own controls, so the focus indicator is drawn once
    // for all of them.
    FocusRing::install();
    ReturnActivatesButtons::install();
}
