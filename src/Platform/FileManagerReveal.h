#pragma once

#include <QString>

#include <functional>

// Shows a file or folder selected in the desktop's file manager, through the
// freedesktop "org.freedesktop.FileManager1" D-Bus service.
class FileManagerReveal
{
public:
    FileManagerReveal() = delete;

    // Asks the file manager to select `path`. False, with nothing sent, when
    // no session bus or no file manager is there; `onRefused` runs later,
    // from the event loop, when the file manager answers with an error.
    static bool showItem(const QString &path, std::function<void()> onRefused = {});
};
