#pragma once

class QPushButton;

// The two button looks of the browser setup sheet: the filled blue primary
// (grey once it has done its job) and the faint secondary.
class PrimaryButtonStyle
{
public:
    PrimaryButtonStyle() = delete;
    static void apply(QPushButton *button, bool isEnabled);
};

class SecondaryButtonStyle
{
public:
    SecondaryButtonStyle() = delete;
    static void apply(QPushButton *button);
};
