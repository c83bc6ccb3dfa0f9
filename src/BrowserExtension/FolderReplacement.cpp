/*
 * Replaces a destination folder with a copy of a source folder, so the destination is never left
 * half-written. The tree is first copied into a hidden, randomly named, owner-only sibling. Then
 * any existing entry is renamed to another hidden sibling, the copy is renamed into place, and the
 * old entry is deleted. On failure the partial copy is removed and, when the earlier entry was
 * moved aside, it is renamed back. Links inside the source stop the copy, and removal never
 * follows links.
 */
#include "BrowserExtension/FolderReplacement.h"

#include "MachineCommands/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// What lstat(2) says is at `path`: nothing, a folder, or something else
// (a file, a link, a special file).
enum class Entry { Missing, Folder, Other };

Entry entryAt(const QString &path)
{
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0)
        return Entry::Missing;
    return S_ISDIR(info.st_mode) ? Entry::Folder : Entry::Other;
}

// For a destination "/d/X" and purpose ".partial-", this gives "/d/.X.partial-" followed by the
// hex form of a random 64-bit number. Keeping the name in the same folder keeps both renames on
// one file system.
QString hiddenSibling(const QString &destination, const char *purpose)
{
    const QFileInfo target(destination);
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1String(purpose)
        + QString::number(QRandomGenerator::system()->generate64(), 16);
}

std::optional<QString> makePrivateFolder(const QString &path)
{
    // S_IRWXU grants access to the owner only, before umask; a path that already exists fails with
    // its errno text rather than being reused.
    if (::mkdir(encoded(path).constData(), S_IRWXU) != 0)
        return systemError(errno);
    return std::nullopt;
}

std::optional<QString> copyTree(const QString &source, const QString &target)
{
    // Hidden and system entries are included, so nothing in the source is skipped; sorting by name
    // makes the first reported problem the same on every run.
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString to = target + u'/' + entry.fileName();
        // Links are refused rather than followed, so the copy never takes in content from outside
        // the source.
        if (entry.isSymLink())
            return entry.fileName() + QStringLiteral(" is a link, not a file");
        if (entry.isDir()) {
            if (std::optional<QString> problem = makePrivateFolder(to))
                return QStringLiteral("Cannot create ") + entry.fileName() + QStringLiteral(": ") + *problem;
            if (std::optional<QString> problem = copyTree(entry.filePath(), to))
                return problem;
            continue;
        }
        // Sockets, pipes and devices stop the copy.
        if (!entry.isFile())
            return entry.fileName() + QStringLiteral(" is not a regular file");
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("Cannot read ") + entry.fileName() + QStringLiteral(": ") + file.errorString();
        const QByteArray bytes = file.readAll();
        // Each file's bytes are written through PrivateFile::write; the first entry that fails
        // ends the whole copy.
        if (std::optional<QString> problem = PrivateFile::write(to, bytes))
            return QStringLiteral("Cannot write ") + entry.fileName() + QStringLiteral(": ") + *problem;
    }
    return std::nullopt;
}

// Deletes what is at `path` without following links: a link goes, not what
// it points at.
bool removeEntry(const QString &path)
{
    switch (entryAt(path)) {
    case Entry::Missing:
        return true;
    case Entry::Folder:
        return QDir(path).removeRecursively();
    case Entry::Other:
        return ::unlink(encoded(path).constData()) == 0;
    }
    return false;
}

} // namespace

FolderReplacement::Outcome FolderReplacement::replace(const QString &source, const QString &destination)
{
    Outcome outcome;
    if (entryAt(source) != Entry::Folder) {
        outcome.failure = QStringLiteral("The folder to copy is missing");
        return outcome;
    }

    const QString partial = hiddenSibling(destination, ".partial-");
    if (std::optional<QString> problem = makePrivateFolder(partial)) {
        outcome.failure = *problem;
        return outcome;
    }
    if (std::optional<QString> problem = copyTree(source, partial)) {
        // The half-built copy is deleted, so no hidden folder is left behind.
        removeEntry(partial);
        outcome.failure = *problem;
        return outcome;
    }

    QString earlier;
    if (entryAt(destination) != Entry::Missing) {
        earlier = hiddenSibling(destination, ".old-");
        // The earlier entry, whether a folder or not, is moved aside rather than deleted, so it
        // can be put back if the next rename fails.
        if (::rename(encoded(destination).constData(), encoded(earlier).constData()) != 0) {
            outcome.failure = systemError(errno);
            removeEntry(partial);
            return outcome;
        }
        outcome.replacedEarlier = true;
    }
    if (::rename(encoded(partial).constData(), encoded(destination).constData()) != 0) {
        outcome.failure = systemError(errno);
        // The earlier entry is being put back, so the outcome must not report it as replaced.
        outcome.replacedEarlier = false;
        if (!earlier.isEmpty())
            ::rename(encoded(earlier).constData(), encoded(destination).constData());
        removeEntry(partial);
        return outcome;
    }
    // The earlier entry is deleted only once the new copy is in place.
    if (!earlier.isEmpty())
        removeEntry(earlier);
    return outcome;
}
