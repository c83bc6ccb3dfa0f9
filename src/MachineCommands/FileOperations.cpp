#include "MachineCommands/FileOperations.h"

#include "Foundation/Logging/Logger.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// How many names beside the file are tried for one backup copy.
constexpr int backupNameAttempts = 16;

CommandResult failure(const QString &message)
{
    KLOG_ERROR(File, message);
    return CommandResult::failed(message);
}

// The home folder of `user` from the user database; the reentrant lookup,
// since several operations may run on the worker pool at once.
std::optional<QString> homeFolderOf(const QString &user)
{
    const QByteArray name = QFile::encodeName(user);
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : size_t(16384));
    for (;;) {
        passwd entry {};
        passwd *found = nullptr;
        const int status = getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found);
        if (status == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || !found || !found->pw_dir)
            return std::nullopt;
        return QFile::decodeName(found->pw_dir);
    }
}

// The system's text for a path that names a folder where a file is expected;
// Qt reports that case only as "Unknown error".
QString folderInTheWay()
{
    return QString::fromStdString(std::generic_category().message(EISDIR));
}

// Opens `file` for reading; the reason when that fails.
std::optional<QString> openForReading(QFile &file)
{
    if (QFileInfo(file.fileName()).isDir())
        return folderInTheWay();
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return std::nullopt;
}

// Writes `content` as UTF-8 to a temporary file beside `path` that then
// replaces `path` in one step; the reason when that fails.
std::optional<QString> writeAtomically(const QString &path, const QString &content)
{
    if (QFileInfo(path).isDir())
        return folderInTheWay();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

// Creates `folder` with any missing folders above it; the reason when that fails.
std::optional<QString> createFolders(const QString &folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        return QString::fromLocal8Bit(error.message());
    return std::nullopt;
}

struct Backup
{
    // Where the copy is; empty when it could not be made.
    std::optional<QString> path;
    QString failureReason;
};

// Copies `path` into a new file beside it: "<path>.backup" when that name is
// free, else "<path>.backup-<random>". A name that is taken belongs to
// someone else (an earlier update that failed, or one running now), so it is
// never replaced, and a leftover backup does not block later updates.
Backup backUp(const QString &path)
{
    QFile source(path);
    if (const std::optional<QString> reason = openForReading(source))
        return {std::nullopt, *reason};
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return {std::nullopt, source.errorString()};

    for (int attempt = 0; attempt < backupNameAttempts; ++attempt) {
        const QString candidate = attempt == 0
            ? path + QStringLiteral(".backup")
            : path + QStringLiteral(".backup-") + QString::number(QRandomGenerator::global()->generate(), 16);
        QFile backup(candidate);
        // Made with the file's own permissions from the start, so the copy of
        // a private file is never readable by others.
        if (!backup.open(QIODevice::WriteOnly | QIODevice::NewOnly, source.permissions())) {
            const QFileInfo taken(candidate);
            if (taken.exists() || taken.isSymLink())
                continue;
            return {std::nullopt, backup.errorString()};
        }
        if (backup.write(bytes) != bytes.size() || !backup.flush()) {
            const QString reason = backup.errorString();
            backup.remove();
            return {std::nullopt, reason};
        }
        backup.close();
        return {candidate, {}};
    }
    return {std::nullopt, QStringLiteral("No free name for a backup copy beside the file")};
}

CommandResult readBlocking(const QString &path)
{
    const QString expanded = FileOperations::expandTilde(path);
    if (!QFileInfo::exists(expanded))
        return CommandResult::failed(QStringLiteral("File not found at path: ") + path);

    QFile file(expanded);
    if (const std::optional<QString> reason = openForReading(file))
        return failure(QStringLiteral("Failed to read file: ") + *reason);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("Failed to read file: ") + file.errorString());
    if (!bytes.isValidUtf8())
        return failure(QStringLiteral("Failed to read file: The file is not valid UTF-8 text"));
    return CommandResult::succeeded(QString::fromUtf8(bytes));
}

CommandResult writeBlocking(const QString &path, const QString &content)
{
    const QString expanded = FileOperations::expandTilde(path);
    std::optional<QString> reason = createFolders(QFileInfo(expanded).absolutePath());
    if (!reason)
        reason = writeAtomically(expanded, content);
    if (reason)
        return failure(QStringLiteral("Failed to write file: ") + *reason);
    return CommandResult::succeeded(QStringLiteral("File written successfully at: ") + path);
}

CommandResult updateBlocking(const QString &path, const QString &newContent)
{
    const QString expanded = FileOperations::expandTilde(path);
    if (!QFileInfo::exists(expanded))
        return writeBlocking(path, newContent);

    const Backup backup = backUp(expanded);
    if (!backup.path)
        return failure(QStringLiteral("Failed to update file: ") + backup.failureReason);
    // After a failed write the backup stays beside the unchanged file.
    if (const std::optional<QString> reason = writeAtomically(expanded, newContent))
        return failure(QStringLiteral("Failed to update file: ") + *reason);
    // The new text is in place; a backup that will not go away is harmless.
    QFile::remove(*backup.path);
    return CommandResult::succeeded(QStringLiteral("File updated successfully at: ") + path);
}

} // namespace

QCoro::Task<CommandResult> FileOperations::readFile(QString path) const
{
    QFuture<CommandResult> reading = QtConcurrent::run(readBlocking, path);
    co_return co_await reading;
}

QCoro::Task<CommandResult> FileOperations::writeFile(QString path, QString content) const
{
    QFuture<CommandResult> writing = QtConcurrent::run(writeBlocking, path, content);
    co_return co_await writing;
}

QCoro::Task<CommandResult> FileOperations::updateFile(QString path, QString newContent) const
{
    QFuture<CommandResult> updating = QtConcurrent::run(updateBlocking, path, newContent);
    co_return co_await updating;
}

QString FileOperations::expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    const std::optional<QString> home = user.isEmpty() ? std::optional<QString>(QDir::homePath()) : homeFolderOf(user);
    if (!home)
        return path;
    // A home of "/" must not turn "~/x" into "//x".
    if (home->endsWith(u'/') && rest.startsWith(u'/'))
        return home->chopped(1) + rest;
    return *home + rest;
}
