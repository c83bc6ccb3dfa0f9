/*
 * Creates owner-only folders and replaces files in one step. makeFolder builds the path, then sets
 * the last folder to mode 0700. write puts the bytes in a sibling temporary file opened
 * exclusively with mode 0600 and without following links, writes until all bytes are out, syncs,
 * and renames it over the target. On any failure the temporary is removed and the system's error
 * text is returned.
 */
#include "MachineCommands/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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

} // namespace

std::optional<QString> PrivateFile::makeFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create the folder");
    // Only `folder` itself is limited here; any parents that mkpath created keep their default
    // mode.
    if (::chmod(QFile::encodeName(folder).constData(), S_IRWXU) != 0)
        return systemError(errno);
    return std::nullopt;
}

std::optional<QString> PrivateFile::write(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary =
        target + ".tmp-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return systemError(errno);

    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += step;
    }
    // errno is read straight after the loop, before fsync and close can overwrite it; a
    // zero-length write that sets no error ends up reported as EIO.
    const int writeError = written == bytes.size() ? 0 : errno;
    const bool synced = writeError == 0 && ::fsync(descriptor) == 0;
    const int syncError = synced ? 0 : errno;
    ::close(descriptor);
    if (!synced || ::rename(temporary.constData(), target.constData()) != 0) {
        const int error = writeError ? writeError : (syncError ? syncError : errno);
        ::unlink(temporary.constData());
        return systemError(error ? error : EIO);
    }
    return std::nullopt;
}
