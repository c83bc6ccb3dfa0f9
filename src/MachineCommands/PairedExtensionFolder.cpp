#include "MachineCommands/PairedExtensionFolder.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "MachineCommands/PrivateFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString configFileName = QStringLiteral("config.js");

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// config.js with the secret in place of the shipped empty one: the one line
// `export const PAIRING_SECRET = '<lower-case hex>';`, found by hand (a
// regular expression would bring its compiler into memory for this alone).
std::optional<QByteArray> pairedConfig(const QByteArray &shipped, const BridgePairing &pairing)
{
    static const QString head = QStringLiteral("export const PAIRING_SECRET = '");
    QString text = QString::fromUtf8(shipped);
    qsizetype secretAt = -1;
    qsizetype secretEnd = -1;
    for (qsizetype at = text.indexOf(head); at >= 0; at = text.indexOf(head, at + 1)) {
        qsizetype end = at + head.size();
        while (end < text.size() && ((text[end] >= u'0' && text[end] <= u'9') || (text[end] >= u'a' && text[end] <= u'f')))
            ++end;
        if (!QStringView(text).mid(end).startsWith(u"';"))
            continue;
        if (secretAt >= 0)
            return std::nullopt; // more than one
        secretAt = at + head.size();
        secretEnd = end;
    }
    if (secretAt < 0)
        return std::nullopt;
    text.replace(secretAt, secretEnd - secretAt, QString::fromLatin1(pairing.secretText()));
    return text.toUtf8();
}

// What lstat(2) says about `path`, when there is anything.
std::optional<struct stat> entryAt(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

bool privateEntryOfOurs(const struct stat &info)
{
    return (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) && info.st_uid == ::getuid()
        && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Why the folder at `target` is not a copy we made of `shipped`, if it is
// not: not a private folder of this user, or holding anything that is not a
// private file or folder of ours standing for a shipped one. A browser would
// load whatever such a folder holds along with the secret we put in it.
std::optional<QString> foreignContent(const QString &shipped, const QString &target)
{
    const std::optional<struct stat> top = entryAt(target);
    if (!top)
        return std::nullopt;
    if (!S_ISDIR(top->st_mode) || !privateEntryOfOurs(*top))
        return QStringLiteral("it is not a private folder of this user");

    QSet<QString> expected;
    const QDir shippedDir(shipped);
    QDirIterator shippedEntries(shipped, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDirIterator::Subdirectories);
    while (shippedEntries.hasNext())
        expected.insert(shippedDir.relativeFilePath(shippedEntries.next()));

    const QDir targetDir(target);
    QDirIterator entries(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString relative = targetDir.relativeFilePath(path);
        const std::optional<struct stat> info = entryAt(path);
        if (!info || !privateEntryOfOurs(*info))
            return relative + QStringLiteral(" is not a private file of this user");
        if (!expected.contains(relative))
            return relative + QStringLiteral(" is not part of the extension");
    }
    return std::nullopt;
}

// Deletes what is at `path` without following links; first renamed out of
// the browser's sight, so nothing ever loads a half-deleted folder.
bool removeFolder(const QString &path)
{
    const QFileInfo where(path);
    const QString aside = where.absolutePath() + QStringLiteral("/.") + where.fileName() + QStringLiteral(".foreign-")
        + QString::number(QRandomGenerator::system()->generate64(), 16);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return false;
    const std::optional<struct stat> info = entryAt(aside);
    if (info && S_ISDIR(info->st_mode))
        return QDir(aside).removeRecursively();
    return ::unlink(QFile::encodeName(aside).constData()) == 0;
}

} // namespace

QString PairedExtensionFolder::defaultFolder()
{
    return BridgePairing::defaultFolder() + QStringLiteral("/chrome-extension");
}

QString PairedExtensionFolder::shippedFolder()
{
    return Bundle::main().pathForResource(QStringLiteral("chrome-extension"));
}

std::optional<QString> PairedExtensionFolder::refresh(const QString &shipped, const QString &target,
                                                      const BridgePairing &pairing)
{
    if (shipped.isEmpty() || !QFileInfo(shipped).isDir())
        return QStringLiteral("The program's files lack the browser extension");
    if (const std::optional<QString> foreign = foreignContent(shipped, target)) {
        // Not a copy of ours: replaced whole, never topped up with our files.
        if (!removeFolder(target))
            return QStringLiteral("Cannot remove a folder that is not ours in place of the extension's copy (")
                + *foreign + u')';
        KLOG_WARNING(Browser, QStringLiteral("[BROWSER] Replaced a folder that was not ours in place of the browser "
                                             "extension's copy: ")
                                  + *foreign);
    }
    if (const std::optional<QString> problem = PrivateFile::makeFolder(target))
        return problem;

    const QDir shippedDir(shipped);
    QDirIterator files(shipped, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString relative = shippedDir.relativeFilePath(source);
        std::optional<QByteArray> content = readAll(source);
        if (!content)
            return QStringLiteral("Cannot read ") + relative;
        if (relative == configFileName) {
            content = pairedConfig(*content, pairing);
            if (!content)
                return QStringLiteral("The shipped config.js has no place for the pairing secret");
        }

        const QString destination = target + u'/' + relative;
        if (readAll(destination) == content)
            continue;
        if (const std::optional<QString> problem = PrivateFile::makeFolder(QFileInfo(destination).absolutePath()))
            return problem;
        if (const std::optional<QString> problem = PrivateFile::write(destination, *content))
            return QStringLiteral("Cannot write ") + relative + QStringLiteral(": ") + *problem;
    }
    return std::nullopt;
}

void PairedExtensionFolder::refreshInBackground(const BridgePairing &pairing)
{
    const QString shipped = shippedFolder();
    const QString target = defaultFolder();
    QFuture<void> done = QtConcurrent::run([shipped, target, pairing] {
        if (const std::optional<QString> problem = refresh(shipped, target, pairing))
            KLOG_ERROR(Browser, QStringLiteral("[BROWSER] Cannot update the browser extension's copy: ") + *problem);
        else
            KLOG_INFO(Browser, QStringLiteral("[BROWSER] Browser extension ready to load from ") + target);
    });
    Q_UNUSED(done);
}
