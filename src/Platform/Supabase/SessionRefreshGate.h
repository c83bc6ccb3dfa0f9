#pragma once

#include "Platform/Supabase/AuthSession.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QMutex>
#include <QPromise>

#include <exception>
#include <memory>

// Lets one refresh of a project's session run at a time. The server rotates
// the refresh token on every use, so two refreshes sent side by side would
// spend the same token twice, and the second would be refused. The first
// caller leads and sends the request; whoever comes while it runs, on any
// thread, awaits the leader's outcome instead.
class SessionRefreshGate
{
public:
    class Turn
    {
    public:
        // True for the caller that has to run the refresh and report it.
        bool leads() const noexcept { return m_leads; }
        // The outcome every caller of this turn shares; awaiting it rethrows a failure.
        const QFuture<AuthSession> &outcome() const noexcept { return m_outcome; }

    private:
        friend class SessionRefreshGate;
        bool m_leads = false;
        QFuture<AuthSession> m_outcome;
        std::shared_ptr<QPromise<AuthSession>> m_promise;
    };

    // A turn older than this is taken for lost (its leader will never
    // report), so the next caller starts afresh; well beyond a request's time-out.
    static constexpr qint64 abandonAfterMs = 60'000;

    // Joins the refresh under way, or starts a new one led by the caller.
    Turn enter();
    // The leader hands over its outcome; the next caller then starts afresh.
    // Only the first report of a turn counts.
    void succeed(const Turn &turn, const AuthSession &session);
    void fail(const Turn &turn, std::exception_ptr error);

private:
    // Called with the lock held.
    void finish(const std::shared_ptr<QPromise<AuthSession>> &promise);

    QMutex m_mutex;
    std::shared_ptr<QPromise<AuthSession>> m_running;
    QElapsedTimer m_runningSince;
};
