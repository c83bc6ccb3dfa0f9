/*
 * Checks the program's sources against the build's link graph. readLinksFile parses the build's
 * table into Library records. The constructor keys them by name and scans every .h and .cpp file
 * under the source root once, keeping each quoted include that resolves to an existing file. Both
 * checks map each end of an include to the library whose folder is the longest prefix of its path.
 * includesOutsideLinks then compares that pair with the links followed transitively,
 * linksWithoutInclude with the direct links only, and each returns sorted messages, empty when
 * nothing is out of place.
 */
#include "LibraryIncludeChecker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QList<LibraryIncludeChecker::Library> LibraryIncludeChecker::readLinksFile(const QString &path)
{
    QList<Library> libraries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return libraries;
    while (!file.atEnd()) {
        // Trimming first drops the newline and any trailing tab, so "Base\t/src/Base\t" splits
        // into two fields and gets no links; lines with fewer than two fields or an empty name are
        // skipped.
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(u'\t');
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        Library library{fields[0], QDir::cleanPath(fields[1]), {}};
        if (fields.size() > 2)
            library.links = fields[2].split(u';', Qt::SkipEmptyParts);
        libraries.append(library);
    }
    return libraries;
}

LibraryIncludeChecker::LibraryIncludeChecker(QString sourceRoot, QList<Library> libraries)
    : m_sourceRoot(QDir::cleanPath(sourceRoot))
{
    // QHash::insert replaces, so a name listed twice keeps its last entry.
    for (const Library &library : libraries)
        m_libraries.insert(library.name, library);
    // Includes are read only here, so files changed after construction are not seen by either
    // check.
    m_includes = scanIncludes();
}

QString LibraryIncludeChecker::owner(const QString &file) const
{
    QString best;
    qsizetype bestLength = -1;
    for (const Library &library : m_libraries) {
        // The slash keeps /src/App from claiming /src/AppState/x.h. Of the folders that do hold
        // the file, the longest prefix wins, so with libraries at /src/App and /src/App/Sub, a
        // file in /src/App/Sub/ belongs to the latter.
        const QString prefix = library.sourceDir + u'/';
        if (file.startsWith(prefix) && prefix.size() > bestLength) {
            best = library.name;
            bestLength = prefix.size();
        }
    }
    return best;
}

QSet<QString> LibraryIncludeChecker::reachable(const QString &library) const
{
    QSet<QString> seen;
    // Depth-first walk over a stack. Names with no Library entry, such as external targets, are
    // recorded but not expanded. The start appears in the result only if a cycle leads back to it,
    // and an unknown name gives an empty set. With App linking Store and Qt6::Widgets, and Store
    // linking Base and Qt6::Core, App reaches all four.
    QStringList pending{library};
    while (!pending.isEmpty()) {
        const QString name = pending.takeLast();
        const auto found = m_libraries.constFind(name);
        if (found == m_libraries.constEnd())
            continue;
        for (const QString &link : found->links) {
            if (!seen.contains(link)) {
                seen.insert(link);
                pending.append(link);
            }
        }
    }
    return seen;
}

QString LibraryIncludeChecker::resolve(const QString &includingFile, const QString &included) const
{
    // Our headers are named from src/; a bare name is a sibling of the includer.
    for (const QString &candidate : {m_sourceRoot + u'/' + included,
                                     QFileInfo(includingFile).absolutePath() + u'/' + included}) {
        // The source-root candidate is tried first, so a header present in both places resolves to
        // the one under the root. An include matching neither gives an empty path, which the
        // caller drops.
        const QString path = QDir::cleanPath(candidate);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QList<LibraryIncludeChecker::Include> LibraryIncludeChecker::scanIncludes() const
{
    // Only quoted includes match; angle-bracket ones never enter the checks.
    static const QRegularExpression includeLine(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    QList<Include> includes;
    QDirIterator files(m_sourceRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = QDir::cleanPath(files.next());
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // Counts every line read, from 1, so blank lines still advance the number reported.
        int lineNumber = 0;
        while (!file.atEnd()) {
            ++lineNumber;
            const auto match = includeLine.match(QString::fromUtf8(file.readLine()));
            if (!match.hasMatch())
                continue;
            const QString header = resolve(path, match.captured(1));
            if (!header.isEmpty())
                includes.append({path, header, lineNumber});
        }
    }
    return includes;
}

QStringList LibraryIncludeChecker::includesOutsideLinks() const
{
    QStringList faults;
    QHash<QString, QSet<QString>> reachableByLibrary;
    for (const Include &include : m_includes) {
        const QString from = owner(include.file);
        const QString to = owner(include.header);
        // Includes from or into folders no library owns, and includes within one library, are
        // never reported.
        if (from.isEmpty() || to.isEmpty() || from == to)
            continue;
        auto found = reachableByLibrary.find(from);
        // The reachable set is computed once per including library and reused for its later
        // includes.
        if (found == reachableByLibrary.end())
            found = reachableByLibrary.insert(from, reachable(from));
        if (!found->contains(to)) {
            faults.append(QStringLiteral("%1:%2 includes %3 of %4, which %5 does not link")
                              .arg(QDir(m_sourceRoot).relativeFilePath(include.file))
                              .arg(include.line)
                              .arg(QDir(m_sourceRoot).relativeFilePath(include.header), to, from));
        }
    }
    // Sorting makes the result independent of the order in which the directory iterator visits
    // files.
    faults.sort();
    return faults;
}

QStringList LibraryIncludeChecker::linksWithoutInclude() const
{
    QHash<QString, QSet<QString>> included; // library -> libraries whose headers it includes
    for (const Include &include : m_includes) {
        const QString from = owner(include.file);
        const QString to = owner(include.header);
        if (!from.isEmpty() && !to.isEmpty() && from != to)
            included[from].insert(to);
    }
    QStringList faults;
    for (const Library &library : m_libraries) {
        for (const QString &link : library.links) {
            // Only direct includes count here, unlike the transitive check. Links to names that
            // are not libraries in the table, such as external targets, are never reported.
            if (m_libraries.contains(link) && !included.value(library.name).contains(link))
                faults.append(QStringLiteral("%1 links %2 but includes none of its headers").arg(library.name, link));
        }
    }
    faults.sort();
    return faults;
}
