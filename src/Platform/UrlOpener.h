#pragma once

#include <QUrl>

// Opens a link in the user's default browser (or the scheme's handler).
class UrlOpener
{
public:
    UrlOpener() = delete;

    // False when no handler could be started.
    static bool open(const QUrl &url);
};
