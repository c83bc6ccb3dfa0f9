#pragma once

class QWidget;

// Keeps the keyboard focus in a view whose pieces come and go (rows built for
// what is in view): hiding or moving the piece that holds the focus would
// make Qt hand it to the window's next control, somewhere else, ring and all.
class FocusHandOver
{
public:
    FocusHandOver() = delete;

    // Whether the focus is on `widget` or inside it.
    static bool isHeldBy(const QWidget *widget);
    // Gives the focus to `keeper` when `leaving` holds it.
    static void from(const QWidget *leaving, QWidget *keeper);
};
