#include "ActivityTracking/AlignmentQueue.h"

#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"

#include <QCoro/QCoroSignal>

QCoro::Task<> AlignmentQueue::run(Job job)
{
    const quint64 ticket = m_nextTicket++;
    if (ticket == m_serving)
        scheduleTurn();
    do {
        co_await qCoro(this, &AlignmentQueue::turn);
    } while (m_called != ticket);
    try {
        auto task = job();
        co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Activity, QStringLiteral("Activity alignment failed: ") + error.description());
    }
    ++m_serving;
    if (m_serving != m_nextTicket)
        scheduleTurn();
}

void AlignmentQueue::scheduleTurn()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_called = m_serving;
            Q_EMIT turn();
        },
        Qt::QueuedConnection);
}
