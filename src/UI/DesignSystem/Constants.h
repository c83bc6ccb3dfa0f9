#pragma once

#include "UI/DesignSystem/KestrinTheme.h"

// Short names for the rose family; each is the very colour of KestrinTheme.
class Constants
{
public:
    Constants() = delete;

    static const QColor &kestrinRosePrimary() { return KestrinTheme::kestrinRosePrimary(); }
    static const QColor &kestrinRoseTertiary() { return KestrinTheme::kestrinRoseTertiary(); }
    static const QColor &kestrinRoseQuaternary() { return KestrinTheme::kestrinRoseQuaternary(); }
    static const QColor &kestrinRoseQuinary() { return KestrinTheme::kestrinRoseQuinary(); }
};
