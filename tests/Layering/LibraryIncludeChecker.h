#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Reads which source folder makes which library and what each library links,
// and checks the program's sources against it: a file includes headers only
// of its own library and of what that library links (directly or through its
// links), and every link to a library of ours has an include behind it.
class LibraryIncludeChecker
{
public:
    struct Library
    {
        QString name;
        QString sourceDir;  // absolute
        QStringList links;  // direct links, ours and external ones
    };

    // Lines "name<TAB>source folder<TAB>link;link;..." as the build writes them.
    static QList<Library> readLinksFile(const QString &path);

    LibraryIncludeChecker(QString sourceRoot, QList<Library> libraries);

    // One line per include of a header of a library outside what the
    // including file's library links.
    QStringList includesOutsideLinks() const;
    // One line per link to a library of ours that no file of the linking
    // library includes a header of.
    QStringList linksWithoutInclude() const;

    // Every library and external target `library` reaches through its links.
    QSet<QString> reachable(const QString &library) const;
    // The library whose folder holds `file` (the innermost one); empty when none does.
    QString owner(const QString &file) const;

private:
    struct Include
    {
        QString file;
        QString header;
        int line = 0;
    };

    QList<Include> scanIncludes() const;
    QString resolve(const QString &includingFile, const QString &included) const;

    QString m_sourceRoot;
    QHash<QString, Library> m_libraries;
    QList<Include> m_includes;
};
