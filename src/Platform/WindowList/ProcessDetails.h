#pragma once

#include <QByteArray>
#include <QString>

// What /proc says of a process a window belongs to. Empty when the process
// is gone, is not ours to read, or says nothing. Blocking file work: the
// window list reads it through ProcessDetailsCache, off the GUI thread.
class ProcessDetails
{
public:
    // The most any file here is read of: they are tiny.
    static constexpr qsizetype longestFile = 64 * 1024;

    // /proc/<pid>/comm.
    static QString name(qint64 pid);
    // When the process started, in clock ticks after boot (/proc/<pid>/stat):
    // with the pid it names one process, even after the pid is reused. 0 when
    // unknown.
    static quint64 startTime(qint64 pid);
    // The Flatpak application id the process runs as: the "name" of
    // [Application] in its sandbox's /.flatpak-info, else the id in its
    // "app-flatpak-<id>-<n>.scope" cgroup.
    static QString flatpakAppId(qint64 pid);
    // The same, from the two files' text (for tests).
    static QString flatpakAppIdFrom(const QByteArray &flatpakInfo, const QByteArray &cgroup);
    // The start time from the text of /proc/<pid>/stat; 0 when it does not parse.
    static quint64 startTimeFrom(const QByteArray &stat);

    // At most `limit` bytes of `path` when it is a regular file; empty for
    // anything else. Never follows a last symbolic link and never waits for
    // a writer: a process's root may hold a FIFO or a link where a file is
    // expected.
    static QByteArray readRegularFile(const QString &path, qsizetype limit = longestFile);
};
