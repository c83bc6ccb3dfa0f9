#include "MachineCommands/CommandResultFiles.h"

#include "Foundation/Logging/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `data` to a new file `name` in the folder `folderFd`; false
// with errno set when the file exists or cannot be written.
bool writeNewFile(int folderFd, const QByteArray &name, const QByteArray &data)
{
    const int fd = ::openat(folderFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        written += n;
    }
    return ::close(fd) == 0;
}

} // namespace

class CommandResultFiles::OpenFolder
{
public:
    explicit OpenFolder(int fd)
        : m_fd(fd)
    {
    }
    ~OpenFolder() { ::close(m_fd); }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    int fd() const noexcept { return m_fd; }

private:
    const int m_fd;
};

CommandResultFiles::CommandResultFiles(QString preferredFolder)
{
    QString problem;
    m_openFolder = openPrivateFolder(preferredFolder, problem);
    if (m_openFolder) {
        m_folder = preferredFolder;
        return;
    }
    KLOG_WARNING(Command, QStringLiteral("[RUN_COMMAND] Not using %1 for results: %2").arg(preferredFolder, problem));
    problem = QStringLiteral("no runtime folder");
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        const QString fallback = QDir(runtime).filePath(QStringLiteral("kestrin_commands"));
        m_openFolder = openPrivateFolder(fallback, problem);
        if (m_openFolder) {
            m_folder = fallback;
            return;
        }
    }
    KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Failed to create output directory: ") + problem);
}

std::shared_ptr<const CommandResultFiles::OpenFolder> CommandResultFiles::openPrivateFolder(const QString &path,
                                                                                           QString &problem)
{
    if (const std::optional<QString> unsafe = preparePrivateFolder(path)) {
        problem = *unsafe;
        return nullptr;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem = systemError(errno);
        return nullptr;
    }
    auto folder = std::make_shared<const OpenFolder>(fd);
    // What was opened is checked again: the path may have changed since.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = systemError(errno);
        return nullptr;
    }
    if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        problem = QStringLiteral("it changed while it was being opened");
        return nullptr;
    }
    return folder;
}

std::optional<QString> CommandResultFiles::preparePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(path).path()) || ::mkdir(native.constData(), 0700) != 0)
            return systemError(errno);
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return systemError(errno);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::getuid())
        return QStringLiteral("it belongs to another user");
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return systemError(errno);
    return std::nullopt;
}

QString CommandResultFiles::fileNamePart(const QString &command)
{
    QString part;
    for (const QChar c : command) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-')
            part.append(c);
    }
    return part.isEmpty() ? QStringLiteral("command") : part;
}

std::optional<QString> CommandResultFiles::store(const QString &command, const CommandResult &result,
                                                 const QDateTime &now) const
{
    if (!m_openFolder) {
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Failed to store result: no private folder for results"));
        return std::nullopt;
    }
    const QString timestamp = now.toUTC().toString(Qt::ISODate);
    const QJsonObject content{
        {QStringLiteral("command"), command},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("success"), result.success},
        {QStringLiteral("output"), result.output},
        {QStringLiteral("error"), result.error.value_or(QString())},
        {QStringLiteral("command_id"), result.commandId.value_or(QString())},
    };
    const QByteArray data = QJsonDocument(content).toJson(QJsonDocument::Indented);

    QString stamp = timestamp;
    stamp.replace(u':', u'-').replace(u'/', u'-');
    const QString base = fileNamePart(command) + u'_' + stamp;
    // Results of the same second get a counter instead of replacing each other.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString name = attempt == 1 ? base + QStringLiteral(".json")
                                          : base + QStringLiteral("-%1.json").arg(attempt);
        if (writeNewFile(m_openFolder->fd(), QFile::encodeName(name), data))
            return QDir(m_folder).filePath(name);
        if (errno != EEXIST) {
            KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Failed to store result: ") + systemError(errno));
            return std::nullopt;
        }
    }
    KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Failed to store result: too many results in one second"));
    return std::nullopt;
}
