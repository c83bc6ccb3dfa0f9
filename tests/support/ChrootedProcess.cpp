/*
 * Forks a child that changes its root to the given directory and idles in pause() until the
 * destructor kills it with SIGKILL and reaps it; a failed fork leaves the pid at -1.
 */
#include "ChrootedProcess.h"

#include <QFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

ChrootedProcess::ChrootedProcess(const QString &root)
{
    const QByteArray path = QFile::encodeName(root);
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only what is safe between fork and exec.
        if (::chroot(path.constData()) != 0)
            ::_exit(1);
        for (;;)
            ::pause();
    }
}

ChrootedProcess::~ChrootedProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}
