#pragma once

#include <QString>

// How many characters a reader sees in a text: "ok 👍🏽" is four, where
// QString::size() counts the UTF-16 units (six).
class PerceivedLength
{
public:
    PerceivedLength() = delete;

    static qsizetype of(const QString &text);
};
