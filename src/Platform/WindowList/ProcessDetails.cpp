#include "Platform/WindowList/ProcessDetails.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray ProcessDetails::readRegularFile(const QString &path, qsizetype limit)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for good.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    struct stat status{};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // Read in small steps: the files are tiny, and asking for the whole
        // cap at once took a block that size from the system each time.
        char step[4096];
        while (content.size() < limit) {
            const ssize_t read = ::read(fd, step, size_t(std::min<qsizetype>(sizeof step, limit - content.size())));
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            content.append(step, qsizetype(read));
        }
    }
    ::close(fd);
    return content;
}

QString ProcessDetails::name(qint64 pid)
{
    if (pid <= 0)
        return {};
    return QString::fromUtf8(readRegularFile(QStringLiteral("/proc/%1/comm").arg(pid), 64)).trimmed();
}

quint64 ProcessDetails::startTime(qint64 pid)
{
    if (pid <= 0)
        return 0;
    return startTimeFrom(readRegularFile(QStringLiteral("/proc/%1/stat").arg(pid), 4096));
}

quint64 ProcessDetails::startTimeFrom(const QByteArray &stat)
{
    // The name in parentheses may hold anything, spaces and ")" too: the
    // fields count from the last ")". The start time is field 22; field 3
    // comes first after it.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype startTimeField = 22 - 3;
    if (fields.size() <= startTimeField)
        return 0;
    bool ok = false;
    const quint64 ticks = fields.at(startTimeField).toULongLong(&ok);
    return ok ? ticks : 0;
}

QString ProcessDetails::flatpakAppId(qint64 pid)
{
    if (pid <= 0)
        return {};
    return flatpakAppIdFrom(readRegularFile(QStringLiteral("/proc/%1/root/.flatpak-info").arg(pid)),
                            readRegularFile(QStringLiteral("/proc/%1/cgroup").arg(pid)));
}

QString ProcessDetails::flatpakAppIdFrom(const QByteArray &flatpakInfo, const QByteArray &cgroup)
{
    bool inApplication = false;
    for (const QByteArray &rawLine : flatpakInfo.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inApplication = line == "[Application]";
            continue;
        }
        if (inApplication && line.startsWith("name=")) {
            if (const QString id = QString::fromUtf8(line.mid(5)).trimmed(); !id.isEmpty())
                return id;
        }
    }
    static const QRegularExpression scope(QStringLiteral(R"(app-flatpak-([A-Za-z0-9_.\-]+?)-\d+\.scope)"));
    if (const QRegularExpressionMatch match = scope.match(QString::fromUtf8(cgroup)); match.hasMatch())
        return match.captured(1);
    return {};
}
