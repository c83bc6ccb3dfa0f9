#include "Platform/WindowList/ProcessDetails.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The files read here are tiny; a cap keeps a strange one from costing much.
constexpr qsizetype kLongestFile = 64 * 1024;

// Read in small steps, unbuffered: the window list reads these for every
// window at every frame, and asking for the whole cap at once took a block
// that size from the system and handed it back each time.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    QByteArray content;
    char step[4096];
    while (content.size() < kLongestFile) {
        const qint64 read = file.read(step, std::min<qint64>(sizeof step, kLongestFile - content.size()));
        if (read <= 0)
            break;
        content.append(step, read);
    }
    return content;
}

} // namespace

QString ProcessDetails::name(qint64 pid)
{
    if (pid <= 0)
        return {};
    return QString::fromUtf8(readSmallFile(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed();
}

QString ProcessDetails::flatpakAppId(qint64 pid)
{
    if (pid <= 0)
        return {};
    return flatpakAppIdFrom(readSmallFile(QStringLiteral("/proc/%1/root/.flatpak-info").arg(pid)),
                            readSmallFile(QStringLiteral("/proc/%1/cgroup").arg(pid)));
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
