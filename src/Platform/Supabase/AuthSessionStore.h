#pragma once

#include "Platform/Supabase/AuthSession.h"

#include <QMutex>
#include <QObject>
#include <QUrl>

#include <optional>

// The one place where the session of a Supabase project lives, shared by
// every client made for that project, so a sign-in seen by one client is seen
// by all. Safe to use from any thread. It stands where the platform keychain
// will: it keeps the session in memory only, and writes it nowhere.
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

Q_SIGNALS:
    // Emitted on the thread that changed the session, after the change.
    void sessionChanged();

private:
    AuthSessionStore();
    void replace(std::optional<AuthSession> session);

    mutable QMutex m_mutex;
    std::optional<AuthSession> m_session;
};
