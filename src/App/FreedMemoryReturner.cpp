/*
 * On glibc builds a repeating, very coarse timer hands malloc_trim to a pool thread at each
 * interval; on other builds the timer is made but never started.
 */
#include "App/FreedMemoryReturner.h"

#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

FreedMemoryReturner::FreedMemoryReturner(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
#if defined(__GLIBC__)
    m_timer->setInterval(intervalMs);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [] { QThreadPool::globalInstance()->start([] { malloc_trim(0); }); });
    m_timer->start();
#endif
}
