#pragma once

#include <QString>

#include <sys/types.h>

// A process whose root is `root`, as a sandbox's is, idle until it stops
// with this object. Making it needs root (chroot).
class ChrootedProcess
{
public:
    explicit ChrootedProcess(const QString &root);
    ~ChrootedProcess();
    ChrootedProcess(const ChrootedProcess &) = delete;
    ChrootedProcess &operator=(const ChrootedProcess &) = delete;

    // Above 0 once it runs.
    qint64 pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
