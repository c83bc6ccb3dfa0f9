/*
 * Creates owner-only meeting folders named by their start minute and reads and writes files in
 * them without following links. Writes go to a uniquely named temporary file that is synced and
 * then renamed over the target, so readers see either the old or the new content.
 */
#include "Features/Meetings/Recording/MeetingFolder.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString folderNameFormat = u"yyyy-MM-dd_HH-mm"_s;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Loops over partial writes and retries on EINTR; a zero-byte write counts as failure.
bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

} // namespace

QString MeetingFolder::defaultRoot()
{
    return QDir::home().filePath(u"Kestrin/Meetings"_s);
}

std::optional<QString> MeetingFolder::create(const QString &root, const QDateTime &start)
{
    if (const std::optional<QString> failure = DataFolder::makePrivate(root)) {
        KLOG_ERROR(Audio, u"Failed to create Meetings directory: "_s + *failure);
        return std::nullopt;
    }
    KLOG_INFO(Audio, u"Created/verified Meetings directory at: "_s + root);
    const QString base = QLocale::c().toString(start, folderNameFormat);
    // Tries the base name, then base_2 up to base_999. EEXIST moves to the next name; any other
    // error stops at once.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString name = attempt == 1 ? base : base + u'_' + QString::number(attempt);
        const QString path = QDir(root).filePath(name);
        // S_IRWXU gives only the owner access.
        if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) == 0) {
            KLOG_INFO(Audio, u"Creating meeting folder: "_s + name);
            return path;
        }
        if (errno != EEXIST) {
            KLOG_ERROR(Audio, u"Failed to create meeting folder: "_s + systemError(errno));
            return std::nullopt;
        }
    }
    KLOG_ERROR(Audio, u"Failed to create meeting folder: every name of this minute is taken"_s);
    return std::nullopt;
}

QString MeetingFolder::formatMeetingTitle(const QString &folderName)
{
    // Only the first 16 characters are parsed, so a suffix such as "_2" is ignored; a name that
    // does not parse is returned unchanged.
    const QDateTime date = QLocale::c().toDateTime(folderName.left(folderNameFormat.size()), folderNameFormat);
    if (!date.isValid())
        return folderName;
    return QLocale().toString(date, u"MMM d, HH:mm"_s);
}

std::optional<QString> MeetingFolder::writeAtomically(const QString &path, const QByteArray &bytes)
{
    // The temporary sits beside the target so the rename stays in one directory.
    const QString temporary = path + u".tmp-"_s + QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int descriptor =
        ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return systemError(errno);
    const bool written = writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    // errno is saved before close can change it.
    const int writeError = errno;
    ::close(descriptor);
    if (!written) {
        ::unlink(temporaryName.constData());
        return systemError(writeError);
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporaryName.constData());
        return systemError(renameError);
    }
    return std::nullopt;
}

std::optional<QString> MeetingFolder::readText(const QString &path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then rejects anything that is not a
    // regular file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    QFile file;
    // On success QFile owns the descriptor and closes it.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}
