#pragma once

#include <QColor>

// The colour set of a theme. Views read opacities and colours from it by
// name; the opacities are applied by each view to its own surface colours.
struct ThemeColors
{
    double backgroundOpacity = 0;
    double sidebarOpacity = 0;
    double inputOpacity = 0;
    double hoverOpacity = 0;
    double borderOpacity = 0;
    QColor primaryBackground;
    QColor chatBubbleUserBackground;
    QColor primaryText;
    QColor secondaryText;
    QColor tertiaryText;
    QColor chatBubbleUserText;
    QColor chatBubbleAssistantText;
    QColor destructiveColor;
};

// The colours of the "transparent" theme: a clear background and white text.
struct TransparentThemeColors : ThemeColors
{
    TransparentThemeColors();
};
