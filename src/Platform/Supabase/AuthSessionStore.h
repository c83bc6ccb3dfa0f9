#pragma once

#include "Platform/Supabase/AuthSession.h"
#include "Platform/Supabase/SessionRefreshGate.h"

#include <QMutex>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

// The one place where the session of a Supabase project lives, shared by
// every client made for that project, so a sign-in seen by one client is seen
// by all. Safe to use from any thread. It keeps the session in memory only;
// the account service keeps a copy in the system keyring between runs and
// puts it back here at start.
class AuthSessionStore : public QObject
{
    Q_OBJECT

public:
    // The store of the project at `projectUrl`, made on first use and kept
    // for the life of the process. A trailing "/" does not make another project.
    static AuthSessionStore &forProject(const QUrl &projectUrl);

    std::optional<AuthSession> session() const;
    void setSession(const AuthSession &session);
    void clear();
    // Clears the session only when `condition` holds for it, tested and
    // cleared in one step; true when it was cleared.
    bool clearIf(const std::function<bool(const AuthSession &)> &condition);

    // The gate that keeps the project's clients to one refresh at a time.
    SessionRefreshGate &refreshGate() noexcept { return m_refreshGate; }

Q_SIGNALS:
    // Emitted on the thread that changed the session, after the change.
    void sessionChanged();

private:
    AuthSessionStore();
    void replace(std::optional<AuthSession> session);

    mutable QMutex m_mutex;
    std::optional<AuthSession> m_session;
    SessionRefreshGate m_refreshGate;
};
