#include "Platform/WindowList/ProcessDetailsCache.h"

#include "Platform/WindowList/ProcessDetails.h"

#include <QSemaphore>

// One read, handed from its thread to the cache's.
struct ProcessDetailsCache::Job
{
    QSemaphore done;
    ProcessDetailsCache::Details details;
};

namespace {

// Reads that hang (a process's root on a mount that never answers) keep
// their thread; a few more than that go on.
constexpr int kReaders = 2;

} // namespace

ProcessDetailsCache::ProcessDetailsCache()
    : m_pool(new QThreadPool)
{
    m_pool->setMaxThreadCount(kReaders);
    m_pool->setObjectName(QStringLiteral("ProcessDetails"));
}

ProcessDetailsCache::~ProcessDetailsCache()
{
    m_pool->clear();
    // A read hung for good (a process's root on a mount that never answers)
    // must not hold the program's end: its pool is left to the system. The
    // jobs are shared, so none is freed under it.
    if (!m_pool->waitForDone(100))
        (void)m_pool.release();
}

std::optional<ProcessDetailsCache::Details> ProcessDetailsCache::find(qint64 pid, QDeadlineTimer deadline)
{
    if (pid <= 0)
        return std::nullopt;
    const bool known = m_known.contains(pid);
    if (!known && !m_pending.contains(pid))
        start(pid);
    // A renewal under way does not hold up what is known already.
    if (m_pending.contains(pid))
        collect(pid, known ? QDeadlineTimer(0) : deadline);
    const auto found = m_known.constFind(pid);
    if (found == m_known.cend())
        return std::nullopt;
    return *found;
}

void ProcessDetailsCache::renew(qint64 pid)
{
    if (pid > 0 && !m_pending.contains(pid))
        start(pid);
}

void ProcessDetailsCache::trim(qsizetype keep)
{
    while (m_known.size() > keep)
        m_known.erase(m_known.begin());
}

void ProcessDetailsCache::start(qint64 pid)
{
    auto job = std::make_shared<Job>();
    m_pending.insert(pid, job);
    ++m_reads;
    m_pool->start([job, pid] {
        job->details.pid = pid;
        job->details.startTime = ProcessDetails::startTime(pid);
        job->details.name = ProcessDetails::name(pid);
        job->details.flatpakAppId = ProcessDetails::flatpakAppId(pid);
        job->done.release();
    });
}

void ProcessDetailsCache::collect(qint64 pid, QDeadlineTimer deadline)
{
    const std::shared_ptr<Job> job = m_pending.value(pid);
    if (!job || !job->done.tryAcquire(1, int(std::max<qint64>(0, deadline.remainingTime()))))
        return;
    m_pending.remove(pid);
    Details details = std::move(job->details);
    const auto known = m_known.constFind(pid);
    // The same process read again: nothing changed for its windows.
    if (known != m_known.cend() && known->startTime == details.startTime && known->name == details.name
        && known->flatpakAppId == details.flatpakAppId)
        return;
    details.generation = ++m_generation;
    m_known.insert(pid, details);
}
