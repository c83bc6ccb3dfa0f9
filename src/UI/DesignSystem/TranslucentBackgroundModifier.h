#pragma once

class QWidget;
class TranslucentBackground;

// Puts content, centred, in front of the full-window backdrop. The result
// fills whatever space its container offers, not just the content's size.
class TranslucentBackgroundModifier
{
public:
    TranslucentBackgroundModifier() = delete;

    // Takes ownership of `content`.
    static TranslucentBackground *apply(QWidget *content, QWidget *parent = nullptr);
};
