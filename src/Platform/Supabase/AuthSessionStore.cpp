/*
 * Keeps one session store per project address in a process-wide registry, and guards each store's
 * session with its own mutex. Changes go through replace or clearIf, which update under the lock
 * and emit sessionChanged only after releasing it, and only when something changed.
 */
#include "Platform/Supabase/AuthSessionStore.h"

#include <QCoreApplication>
#include <map>

#include <memory>

AuthSessionStore::AuthSessionStore() = default;

AuthSessionStore &AuthSessionStore::forProject(const QUrl &projectUrl)
{
    static QMutex registryMutex;
    static std::map<QString, std::unique_ptr<AuthSessionStore>> registry;

    // An address ending in "/app//" and one ending in "/app" give the same key, as do addresses
    // that differ only in query or fragment.
    QUrl normalized = projectUrl.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = normalized.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    normalized.setPath(path, QUrl::TolerantMode);
    const QString key = normalized.toString(QUrl::FullyEncoded);
    QMutexLocker locker(&registryMutex);
    std::unique_ptr<AuthSessionStore> &store = registry[key];
    // Nothing here removes a store from the registry, so the returned reference stays valid for
    // the life of the process.
    if (!store) {
        store.reset(new AuthSessionStore);
        // Whoever asks first, the store belongs with the rest of the
        // long-lived objects on the main thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            store->moveToThread(app->thread());
    }
    return *store;
}

std::optional<AuthSession> AuthSessionStore::session() const
{
    QMutexLocker locker(&m_mutex);
    return m_session;
}

void AuthSessionStore::setSession(const AuthSession &session)
{
    replace(session);
}

void AuthSessionStore::clear()
{
    replace(std::nullopt);
}

bool AuthSessionStore::clearIf(const std::function<bool(const AuthSession &)> &condition)
{
    {
        QMutexLocker locker(&m_mutex);
        // The condition runs while the lock is held; since QMutex is not recursive, it must not
        // call back into this store.
        if (!m_session || !condition(*m_session))
            return false;
        m_session.reset();
    }
    Q_EMIT sessionChanged();
    return true;
}

void AuthSessionStore::replace(std::optional<AuthSession> session)
{
    {
        QMutexLocker locker(&m_mutex);
        // Setting an equal session, or clearing an empty one, returns here with no signal.
        if (m_session == session)
            return;
        m_session = std::move(session);
    }
    // Outside the lock: a listener may read the session straight away.
    Q_EMIT sessionChanged();
}
