/*
 * Creates and reads a meeting folder's files with POSIX calls, so permissions and link handling
 * are fixed from creation. Directories are made with mkdir at 0700 under an exclusive name. Files
 * are written to a uniquely named temporary opened with O_EXCL and O_NOFOLLOW at 0600, synced,
 * then renamed into place. Reads use O_NOFOLLOW, accept only regular files and stop one byte past
 * a size limit. Failures come back as optionals: a strerror text for writes, and an empty text or
 * a tooLarge flag for reads.
 */
#include "Recording/MeetingFolder.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Sixteen characters long; formatMeetingTitle uses that length to cut the timestamp off a name
// that has a "_2" suffix.
const QString folderNameFormat = u"yyyy-MM-dd_HH-mm"_s;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Loops because write may store fewer bytes than asked; each step moves on by what was actually
// written.
bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        // A call interrupted by a signal is retried rather than treated as a failure.
        if (step < 0 && errno == EINTR)
            continue;
        // A failure, or a write that stores nothing, returns false instead of looping forever.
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
    // The C locale keeps digits and separators fixed whatever the user's locale, so names parse
    // back the same way.
    const QString base = QLocale::c().toString(start, folderNameFormat);
    // Tries the bare name, then "_2" through "_999". A third recording started in the same minute
    // as two others gets "_3".
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString name = attempt == 1 ? base : base + u'_' + QString::number(attempt);
        const QString path = QDir(root).filePath(name);
        // mkdir fails with EEXIST rather than reusing an existing folder, which is what makes the
        // name exclusive. S_IRWXU gives 0700 from the moment the folder exists.
        if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) == 0) {
            KLOG_INFO(Audio, u"Creating meeting folder: "_s + name);
            return path;
        }
        // Only a taken name moves on to the next one; any other error ends the search at once.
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
    // Parses only the leading sixteen characters, so a suffixed name still yields its time. A name
    // that does not parse is returned unchanged.
    const QDateTime date = QLocale::c().toDateTime(folderName.left(folderNameFormat.size()), folderNameFormat);
    if (!date.isValid())
        return folderName;
    return QLocale().toString(date, u"MMM d, HH:mm"_s);
}

std::optional<QString> MeetingFolder::writeAtomically(const QString &path, const QByteArray &bytes)
{
    // The temporary sits beside path in the same directory, so the rename stays on one filesystem.
    // The UUID makes its name unique to each call.
    const QString temporary = path + u".tmp-"_s + QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int descriptor =
        ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return systemError(errno);
    // fsync runs only after every byte was written, so the data is on disk before the rename
    // exposes it under path.
    const bool written = writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    // Saved before close, because close may change errno.
    const int writeError = errno;
    ::close(descriptor);
    if (!written) {
        ::unlink(temporaryName.constData());
        return systemError(writeError);
    }
    // rename replaces path in one step, so a reader sees either the old contents or the new, never
    // a partial write.
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporaryName.constData());
        return systemError(renameError);
    }
    return std::nullopt;
}

std::optional<QString> MeetingFolder::readText(const QString &path)
{
    // One below the largest qint64, so that maxBytes + 1 in the bounded read cannot overflow.
    return readText(path, std::numeric_limits<qint64>::max() - 1).text;
}

MeetingFolder::BoundedText MeetingFolder::readText(const QString &path, qint64 maxBytes)
{
    BoundedText read;
    // O_NONBLOCK keeps open from blocking on a FIFO; the fstat check that follows rejects anything
    // that is not a regular file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return read;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return read;
    }
    read.size = qint64(status.st_size);
    if (read.size > maxBytes) {
        ::close(descriptor);
        read.tooLarge = true;
        return read;
    }
    QFile file;
    // Once the QFile is open, AutoCloseHandle makes it close the descriptor itself; only a failed
    // open needs the manual close.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return read;
    }
    // Read up to one byte past the limit: a file that grew since it was
    // looked at is caught too.
    QByteArray bytes;
    while (bytes.size() <= maxBytes) {
        // Reads at most 1 MiB per call and never more than maxBytes + 1 in total. With maxBytes 10
        // and a file that has grown to 15 bytes, 11 bytes are read and the file is reported too
        // large.
        const QByteArray piece = file.read(std::min<qint64>(maxBytes + 1 - bytes.size(), qint64(1) << 20));
        // An empty read means end of file or a read error; either one ends the loop.
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (bytes.size() > maxBytes) {
        read.tooLarge = true;
        // The size reported is then the count of bytes read, which can be less than the grown
        // file's true size.
        read.size = bytes.size();
        return read;
    }
    read.text = QString::fromUtf8(bytes);
    return read;
}
