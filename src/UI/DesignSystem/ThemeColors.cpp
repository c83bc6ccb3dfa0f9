/*
 * Fills the transparent theme's colour set: fixed opacities that views apply to their surfaces, a
 * clear primary background, white text dimmed to 90% and 70% for the lower levels, and white text
 * on both chat bubbles.
 */
#include "UI/DesignSystem/ThemeColors.h"

#include "UI/DesignSystem/KestrinTheme.h"

TransparentThemeColors::TransparentThemeColors()
{
    backgroundOpacity = 0.75;
    sidebarOpacity = 0.3;
    inputOpacity = 0.95;
    hoverOpacity = 0.2;
    borderOpacity = 0.25;
    primaryBackground = QColor(Qt::transparent);
    // The desktop's usual system blue and red.
    chatBubbleUserBackground = QColor(0, 122, 255);
    primaryText = QColor(Qt::white);
    secondaryText = KestrinTheme::withOpacity(Qt::white, 0.9f);
    tertiaryText = KestrinTheme::withOpacity(Qt::white, 0.7f);
    chatBubbleUserText = QColor(Qt::white);
    chatBubbleAssistantText = QColor(Qt::white);
    destructiveColor = QColor(255, 59, 48);
}
