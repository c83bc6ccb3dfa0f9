#pragma once

#include "Platform/WindowList/AppIdentity.h"
#include "Platform/WindowList/DesktopEntry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The installed applications' desktop entries, found by id or by a window's
// WM_CLASS. Read on first use and again when a folder changed since, when a
// lookup misses.
class DesktopEntryIndex
{
public:
    // $XDG_DATA_HOME/applications (else ~/.local/share/applications), then
    // applications/ of each $XDG_DATA_DIRS (else /usr/local/share:/usr/share).
    static QStringList standardFolders();
    // The locale entries are named in: LC_ALL, else LC_MESSAGES, else LANG.
    static QString currentLocale();

    // `folders` most important first: an id found in an earlier folder hides
    // the same id in later ones.
    explicit DesktopEntryIndex(QStringList folders = standardFolders(), QString locale = currentLocale());

    // The entry whose id is `id` (with or without ".desktop").
    std::optional<DesktopEntry> entryWithId(const QString &id) const;
    // The entry whose StartupWMClass, else whose id, is the class or the
    // instance of WM_CLASS, ignoring case.
    std::optional<DesktopEntry> entryForWmClass(const QString &instance, const QString &wmClass) const;

    // The app of a window that names its entry ids in `declaredIds` (first
    // most trusted: _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, the
    // Flatpak id) and has WM_CLASS `instance`, `wmClass`. An id with an entry
    // wins, then an entry matching WM_CLASS, then a declared id without an
    // entry, then the class.
    AppIdentity identify(const QStringList &declaredIds, const QString &instance, const QString &wmClass) const;

private:
    void loadIfNeeded() const;
    bool foldersChanged() const;
    void load() const;
    std::optional<DesktopEntry> findById(const QString &id) const;
    std::optional<DesktopEntry> findByWmClass(const QString &instance, const QString &wmClass) const;

    const QStringList m_folders;
    const QString m_locale;
    mutable bool m_loaded = false;
    mutable QList<QDateTime> m_folderTimes;
    // Visible entries in folder order; the index maps lower-case ids to them.
    mutable QList<DesktopEntry> m_entries;
    mutable QHash<QString, qsizetype> m_byId;
};
