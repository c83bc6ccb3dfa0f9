#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

// What /proc says of the processes behind windows, read on threads of its
// own: a process's root is another program's choice of file system, and
// what lies there (a FIFO, a hung mount) must never hold the GUI thread.
// Each pid is read once, again when asked to renew it (a new window names
// it), and its details replaced only when the start time says it is
// another process. Used from one thread.
class ProcessDetailsCache
{
public:
    struct Details
    {
        qint64 pid = 0;
        quint64 startTime = 0;
        QString name;
        QString flatpakAppId;
        // Grows each time a read lands, so users can tell a change.
        quint64 generation = 0;
    };

    ProcessDetailsCache();
    ~ProcessDetailsCache();
    ProcessDetailsCache(const ProcessDetailsCache &) = delete;
    ProcessDetailsCache &operator=(const ProcessDetailsCache &) = delete;

    // What is known of `pid`, waiting for a read under way at most until
    // `deadline`; none while it is still being read (the read goes on).
    std::optional<Details> find(qint64 pid, QDeadlineTimer deadline);
    // Reads `pid` again, keeping what is known until the read lands.
    void renew(qint64 pid);
    // Forgets pids no longer asked for; bounded to `keep` entries.
    void trim(qsizetype keep);
    // How many processes were read, for the tests of the cost of a pass.
    qint64 reads() const { return m_reads; }

private:
    struct Job;
    void start(qint64 pid);
    void collect(qint64 pid, QDeadlineTimer deadline);

    std::unique_ptr<QThreadPool> m_pool;
    QHash<qint64, Details> m_known;
    QHash<qint64, std::shared_ptr<Job>> m_pending;
    quint64 m_generation = 0;
    qint64 m_reads = 0;
};
