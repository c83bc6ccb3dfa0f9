/*
 * Gives out turns of one shared refresh under a mutex. enter() either joins the promise in
 * m_running or creates and starts a new one, and makes the caller its leader. The leader later
 * reports through succeed() or fail(). Each sets a result or an exception once, then calls
 * finish(), which empties m_running so the next enter() starts afresh. A turn older than
 * abandonAfterMs is failed with a time-out by the next caller of enter().
 */
#include "Platform/Supabase/SessionRefreshGate.h"

#include "Platform/Network/TransportError.h"

SessionRefreshGate::Turn SessionRefreshGate::enter()
{
    QMutexLocker locker(&m_mutex);
    // A stuck turn is only noticed when someone enters the gate. Nothing else ends it.
    if (m_running && m_runningSince.hasExpired(abandonAfterMs)) {
        if (!m_running->future().isFinished()) {
            m_running->setException(std::make_exception_ptr(
                TransportError(TransportError::TimedOut, QStringLiteral("The session refresh did not finish"))));
        }
        finish(m_running);
    }

    Turn turn;
    if (!m_running) {
        m_running = std::make_shared<QPromise<AuthSession>>();
        m_running->start();
        m_runningSince.start();
        turn.m_leads = true;
    }
    turn.m_promise = m_running;
    turn.m_outcome = m_running->future();
    return turn;
}

void SessionRefreshGate::succeed(const Turn &turn, const AuthSession &session)
{
    QMutexLocker locker(&m_mutex);
    // A report is ignored when the turn is not a leader's, or when its promise is already finished
    // by the time-out in enter() or by an earlier report. This keeps a late leader from adding a
    // second result.
    if (!turn.m_leads || turn.m_promise->future().isFinished())
        return;
    turn.m_promise->addResult(session);
    finish(turn.m_promise);
}

void SessionRefreshGate::fail(const Turn &turn, std::exception_ptr error)
{
    QMutexLocker locker(&m_mutex);
    if (!turn.m_leads || turn.m_promise->future().isFinished())
        return;
    turn.m_promise->setException(std::move(error));
    finish(turn.m_promise);
}

void SessionRefreshGate::finish(const std::shared_ptr<QPromise<AuthSession>> &promise)
{
    // Closed before the waiters wake, so none of them joins a finished turn.
    if (m_running == promise)
        m_running.reset();
    promise->finish();
}
