/*
 * Receives link deliveries posted on a NotificationCenter and routes each by scheme and host.
 * OAuth returns clear the pending app and post refresh notifications, sign-in callbacks go to the
 * supplied handler, app callbacks go to the navigation manager, and any other link is only logged.
 */
#include "App/IncomingLinkRouter.h"

#include "App/NavigationManager.h"
#include "AppState/PendingOAuthApp.h"
#include "Foundation/Logging/Logger.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QVariantMap>

IncomingLinkRouter::IncomingLinkRouter(NavigationManager &navigationManager, AuthCallbackHandler completeSignIn,
                                       QObject *parent)
    : QObject(parent)
    , m_navigationManager(navigationManager)
    , m_completeSignIn(std::move(completeSignIn))
{
}

void IncomingLinkRouter::observeIncomingLinks(NotificationCenter &center)
{
    center.addObserver(NotificationNames::handleIncomingURL, this, [this](const NotificationCenter::Notification &note) {
        const auto found = note.userInfo.constFind(NotificationNames::urlKey);
        // Only a real URL counts; text that merely looks like one is not a link delivery.
        if (found == note.userInfo.constEnd() || found->metaType() != QMetaType::fromType<QUrl>())
            return;
        handleURL(found->toUrl());
    });
}

QString IncomingLinkRouter::describeForLog(const QUrl &url)
{
    QString text;
    if (!url.scheme().isEmpty())
        text = url.scheme() + QLatin1Char(':');
    if (!url.host().isEmpty())
        text += QStringLiteral("//") + url.host();
    return text.isEmpty() ? QStringLiteral("(relative link)") : text;
}

void IncomingLinkRouter::handleURL(const QUrl &url)
{
    const QString urlScheme = url.scheme();
    const QString host = url.host();
    KLOG_INFO(Auth, QStringLiteral("🔗🔗🔗 DEEP LINK RECEIVED: ") + describeForLog(url));
    KLOG_INFO(Auth, QStringLiteral("   Scheme: ") + (urlScheme.isEmpty() ? QStringLiteral("none") : urlScheme));
    KLOG_INFO(Auth, QStringLiteral("   Host: ") + (host.isEmpty() ? QStringLiteral("none") : host));

    // All three routes need the same scheme and the host picks among them; a matching scheme with
    // any other host falls through to the warning.
    if (urlScheme == scheme && host == oauthHost) {
        KLOG_INFO(Auth, QStringLiteral("📌 Routing to Composio OAuth handler"));
        handleComposioOAuthCallback(url);
    } else if (urlScheme == scheme && host == authCallbackHost) {
        KLOG_INFO(Auth, QStringLiteral("📌📌📌 ROUTING TO SUPABASE AUTH CALLBACK HANDLER"));
        // A router made without a sign-in handler logs the callback and then drops it.
        if (m_completeSignIn)
            m_completeSignIn(url);
    } else if (urlScheme == scheme && host == appCallbackHost) {
        KLOG_INFO(App, QStringLiteral("📌 Routing to app callback handler"));
        m_navigationManager.handleAppCallback();
    } else {
        KLOG_WARNING(Auth, QStringLiteral("⚠️ Unknown URL scheme/host combination: ") + describeForLog(url));
    }
}

void IncomingLinkRouter::handleComposioOAuthCallback(const QUrl &url)
{
    Q_UNUSED(url); // the return link carries nothing the program uses
    KLOG_INFO(App, QStringLiteral("Handling Composio OAuth callback"));

    const QString appName = PendingOAuthApp::current().value_or(QString());
    // A missing pending app and an empty name are treated alike and stop the handling before
    // anything is cleared or posted.
    if (appName.isEmpty()) {
        KLOG_ERROR(App, QStringLiteral("No pending OAuth app found"));
        return;
    }
    KLOG_INFO(App, QStringLiteral("OAuth callback received for ") + appName);
    // Cleared before the notifications go out, so a second callback for the same return finds no
    // pending app and stops above.
    PendingOAuthApp::clear();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The connection notice carries the app name under objectKey; the list refresh and the
    // navigation callback follow it.
    center.post(NotificationNames::appConnectionChanged, nullptr, {{NotificationNames::objectKey, appName}});
    center.post(NotificationNames::refreshAppsList);
    m_navigationManager.handleAppCallback();
}
