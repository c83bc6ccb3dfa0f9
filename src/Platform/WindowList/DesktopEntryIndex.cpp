#include "Platform/WindowList/DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

QString withoutSuffix(const QString &id)
{
    return id.endsWith(desktopSuffix) ? id.chopped(desktopSuffix.size()) : id;
}

} // namespace

QStringList DesktopEntryIndex::standardFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");

    QStringList folders{dataHome + QStringLiteral("/applications")};
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    folders.removeDuplicates();
    return folders;
}

QString DesktopEntryIndex::currentLocale()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
            return value;
    }
    return {};
}

DesktopEntryIndex::DesktopEntryIndex(QStringList folders, QString locale)
    : m_folders(std::move(folders))
    , m_locale(std::move(locale))
{
}

bool DesktopEntryIndex::foldersChanged() const
{
    for (qsizetype i = 0; i < m_folders.size(); ++i) {
        if (QFileInfo(m_folders.at(i)).lastModified() != m_folderTimes.value(i))
            return true;
    }
    return false;
}

void DesktopEntryIndex::loadIfNeeded() const
{
    if (!m_loaded)
        load();
}

void DesktopEntryIndex::load() const
{
    m_loaded = true;
    m_entries.clear();
    m_byId.clear();
    m_folderTimes.clear();
    QSet<QString> seen;
    for (const QString &folder : m_folders) {
        m_folderTimes << QFileInfo(folder).lastModified();
        const QDir root(folder);
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // applications/kde/konsole.desktop has the id kde-konsole.desktop.
            const QString id = withoutSuffix(root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-')));
            const QString key = id.toLower();
            if (seen.contains(key))
                continue;
            const std::optional<DesktopEntry> entry = DesktopEntry::read(path, id, m_locale);
            if (!entry)
                continue;
            seen.insert(key);
            if (entry->hidden)
                continue;
            m_byId.insert(key, m_entries.size());
            m_entries << *entry;
        }
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::findById(const QString &id) const
{
    if (const auto found = m_byId.constFind(withoutSuffix(id).toLower()); found != m_byId.cend())
        return m_entries.at(*found);
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::findByWmClass(const QString &instance, const QString &wmClass) const
{
    const auto matches = [&](const QString &value) {
        return !value.isEmpty()
               && (value.compare(wmClass, Qt::CaseInsensitive) == 0 || value.compare(instance, Qt::CaseInsensitive) == 0);
    };
    // StartupWMClass says it outright, so it goes before a file name that happens to match.
    for (const DesktopEntry &entry : m_entries) {
        if (matches(entry.startupWmClass))
            return entry;
    }
    for (const QString &name : {wmClass, instance}) {
        if (!name.isEmpty()) {
            if (std::optional<DesktopEntry> entry = findById(name))
                return entry;
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryWithId(const QString &id) const
{
    loadIfNeeded();
    std::optional<DesktopEntry> entry = findById(id);
    // An app installed since the last read.
    if (!entry && foldersChanged()) {
        load();
        entry = findById(id);
    }
    return entry;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryForWmClass(const QString &instance, const QString &wmClass) const
{
    loadIfNeeded();
    std::optional<DesktopEntry> entry = findByWmClass(instance, wmClass);
    if (!entry && foldersChanged()) {
        load();
        entry = findByWmClass(instance, wmClass);
    }
    return entry;
}

AppIdentity DesktopEntryIndex::identify(const QStringList &declaredIds, const QString &instance,
                                        const QString &wmClass) const
{
    const auto fromEntry = [](const DesktopEntry &entry, const QString &fallbackName) {
        return AppIdentity{entry.id, entry.name.isEmpty() ? fallbackName : entry.name};
    };
    for (const QString &id : declaredIds) {
        if (id.isEmpty())
            continue;
        if (const std::optional<DesktopEntry> entry = entryWithId(id))
            return fromEntry(*entry, wmClass);
    }
    if (!wmClass.isEmpty() || !instance.isEmpty()) {
        if (const std::optional<DesktopEntry> entry = entryForWmClass(instance, wmClass))
            return fromEntry(*entry, wmClass);
    }
    for (const QString &id : declaredIds) {
        if (!id.isEmpty())
            return {withoutSuffix(id), wmClass.isEmpty() ? withoutSuffix(id) : wmClass};
    }
    return {wmClass, wmClass};
}
