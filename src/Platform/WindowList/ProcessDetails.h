#pragma once

#include <QString>

// What /proc says of a process a window belongs to. Empty when the process
// is gone, is not ours to read, or says nothing.
class ProcessDetails
{
public:
    // /proc/<pid>/comm.
    static QString name(qint64 pid);
    // The Flatpak application id the process runs as: the "name" of
    // [Application] in its sandbox's /.flatpak-info, else the id in its
    // "app-flatpak-<id>-<n>.scope" cgroup.
    static QString flatpakAppId(qint64 pid);
    // The same, from the two files' text (for tests).
    static QString flatpakAppIdFrom(const QByteArray &flatpakInfo, const QByteArray &cgroup);
};
