#pragma once

#include <QString>

// Turns a chat message into Qt rich text. The text is HTML-escaped first;
// only then are the inline marks rendered: **strong**, __strong__, *em*,
// _em_, ~~strike~~, `code` and [label](url) for http, https and mailto.
// Lines between ``` fences show as written in a fixed-width face, without
// the fence lines. Other block syntax (headings, lists) and image syntax stay
// as typed, and so does whitespace. A literal backslash followed by "n" is a
// line break.
class MarkdownText
{
public:
    MarkdownText() = delete;

    static QString toRichText(const QString &text);
};
