#pragma once

#include <QString>

#include <optional>

// What the window list needs of one application's desktop entry.
struct DesktopEntry
{
    // The desktop-file id without ".desktop" ("org.example.Editor";
    // "kde-konsole" for applications/kde/konsole.desktop).
    QString id;
    // Name in the asked locale, else Name.
    QString name;
    QString startupWmClass;
    // Hidden=true: the entry is deleted, and hides entries of its id in
    // folders that come later.
    bool hidden = false;

    // Reads the [Desktop Entry] group of `path`; none when it cannot be read
    // or is not an application. `locale` is a POSIX locale ("de_AT.UTF-8@euro").
    static std::optional<DesktopEntry> read(const QString &path, const QString &id, const QString &locale);
};
