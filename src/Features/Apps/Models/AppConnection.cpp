/*
 * Turns backend requests into plain result structs instead of throwing. start asks for the app's
 * connection link, checks it with isOpenableLink and hands it to the browser; only after the
 * browser takes it is the app recorded as awaiting its OAuth return. remove reports the backend's
 * answer or its error text.
 */
#include "Features/Apps/Models/AppConnection.h"

#include "API/Backend/AppRoutes.h"
#include "API/Backend/ResultOf.h"
#include "AppState/PendingOAuthApp.h"
#include "Foundation/Errors/KestrinError.h"
#include "Platform/UrlOpener.h"

#include <QUrl>

using namespace Qt::StringLiterals;

bool AppConnection::isOpenableLink(const QString &text)
{
    // Strict mode refuses text that tolerant parsing would repair, so a malformed link is rejected
    // rather than rewritten into something else.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == u"https"_s || scheme == u"http"_s) && !url.host().isEmpty();
}

QCoro::Task<AppConnection::StartResult> AppConnection::start(QString appId, QString appName)
{
    StartResult result;
    QCoro::Task<BackendResult<QString>> request = resultOf(AppRoutes::getConnectionLink(appId));
    const BackendResult<QString> asked = co_await std::move(request);
    if (!asked.isSuccess()) {
        // The outcome keeps its default, requestFailed, and carries the backend's description.
        result.failure = asked.errorDescription();
        co_return result;
    }
    const QString link = asked.value();
    if (!isOpenableLink(link)) {
        result.outcome = StartOutcome::invalidLink;
        co_return result;
    }
    // The link is parsed again in strict mode, the same way it was checked.
    if (!UrlOpener::open(QUrl(link, QUrl::StrictMode))) {
        result.failure = noBrowserFailure;
        co_return result;
    }
    // Because the app is recorded only after a browser took the link, a failed open leaves no
    // pending OAuth app.
    PendingOAuthApp::record(appName);
    result.outcome = StartOutcome::opened;
    co_return result;
}

QCoro::Task<AppConnection::RemoveResult> AppConnection::remove(QString appId)
{
    RemoveResult result;
    QCoro::Task<BackendResult<bool>> request = resultOf(AppRoutes::disconnectApp(appId));
    const BackendResult<bool> outcome = co_await std::move(request);
    if (outcome.isSuccess())
        result.success = outcome.value();
    else
        result.failure = outcome.errorDescription();
    co_return result;
}
