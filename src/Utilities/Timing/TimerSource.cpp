#include "Utilities/Timing/TimerSource.h"

#include <QObject>
#include <QTimer>

namespace {

class QtScheduledCall final : public TimerSource::ScheduledCall
{
public:
    QtScheduledCall(std::chrono::milliseconds delay, std::function<void()> work)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(work));
        m_timer->start(delay);
    }

    ~QtScheduledCall() override
    {
        // The work may be what destroys this handle, inside the timer's own
        // signal: stop and unhook now, free the timer later.
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

class SystemTimerSource final : public TimerSource
{
public:
    std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        return std::make_unique<QtScheduledCall>(delay, std::move(work));
    }
};

} // namespace

TimerSource &TimerSource::system()
{
    static SystemTimerSource source;
    return source;
}
