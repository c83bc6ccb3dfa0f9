#pragma once

#include "AppState/PendingOAuthApp.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class NavigationManager;
class NotificationCenter;

// Routes the program's own "kestrin:" links by their host: the return from an
// outside app's OAuth page, the return from the Google sign-in, and the jump
// to the apps screen. Everything else is logged and dropped. Links may carry
// sign-in codes or tokens, so only their scheme and host are ever logged.
class IncomingLinkRouter : public QObject
{
    Q_OBJECT

public:
    using AuthCallbackHandler = std::function<void(const QUrl &)>;

    static inline const QString scheme = QStringLiteral("kestrin");
    static inline const QString oauthHost = QStringLiteral("oauth");
    static inline const QString authCallbackHost = QStringLiteral("auth-callback");
    static inline const QString appCallbackHost = QStringLiteral("app-callback");
    // User defaults key naming the app whose OAuth page was opened last.
    static inline const QString &pendingOAuthAppKey = PendingOAuthApp::appKey;

    // `completeSignIn` receives the whole sign-in return link; the router
    // does not wait for it.
    IncomingLinkRouter(NavigationManager &navigationManager, AuthCallbackHandler completeSignIn,
                       QObject *parent = nullptr);

    // Also takes every link posted as "HandleIncomingURL" with a URL under
    // "url"; a post without one is ignored.
    void observeIncomingLinks(NotificationCenter &center);

    void handleURL(const QUrl &url);
    void handleComposioOAuthCallback(const QUrl &url);

    // Scheme and host only, for log lines.
    static QString describeForLog(const QUrl &url);

private:
    NavigationManager &m_navigationManager;
    AuthCallbackHandler m_completeSignIn;
};
