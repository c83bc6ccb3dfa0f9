#pragma once

#include <QString>

// Text that comes from elsewhere (the backend, another program) may be of
// any length, and a label lays out and measures all of what it is given: a
// name of 10 MB held the window for seconds at every start. What a label or
// tool tip shows is at most `maxLength` characters of it, cut with an
// ellipsis; the whole text stays with whoever owns it.
class DisplayText
{
public:
    static constexpr qsizetype maxLength = 4096;

    static QString bounded(const QString &text);
};
