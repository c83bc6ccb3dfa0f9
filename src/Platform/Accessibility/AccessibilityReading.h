#pragma once

#include <QString>

#include <optional>

// What a read of an app's focused window gave: whether the window was
// found at all, and the text the reader took from it.
struct AccessibilityReading
{
    bool foundWindow = false;
    std::optional<QString> text;
};
