#include "Platform/WindowList/ProcessDetails.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

namespace {

// The files read here are tiny; a cap keeps a strange one from costing much.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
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
