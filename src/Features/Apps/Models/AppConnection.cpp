#include "Features/Apps/Models/AppConnection.h"

#include "API/Backend/BackendRoutes.h"
#include "AppState/PendingOAuthApp.h"
#include "Foundation/Errors/KestrinError.h"
#include "Platform/UrlOpener.h"

#include <QUrl>

using namespace Qt::StringLiterals;

bool AppConnection::isOpenableLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == u"https"_s || scheme == u"http"_s) && !url.host().isEmpty();
}

QCoro::Task<AppConnection::StartResult> AppConnection::start(QString appId, QString appName)
{
    StartResult result;
    QString link;
    try {
        QCoro::Task<QString> request = BackendRoutes::getConnectionLink(appId);
        link = co_await std::move(request);
    } catch (const KestrinError &error) {
        result.failure = error.description();
        co_return result;
    } catch (const std::exception &error) {
        result.failure = QString::fromUtf8(error.what());
        co_return result;
    }
    if (!isOpenableLink(link)) {
        result.outcome = StartOutcome::invalidLink;
        co_return result;
    }
    if (!UrlOpener::open(QUrl(link, QUrl::StrictMode))) {
        result.failure = noBrowserFailure;
        co_return result;
    }
    PendingOAuthApp::record(appName);
    result.outcome = StartOutcome::opened;
    co_return result;
}

QCoro::Task<AppConnection::RemoveResult> AppConnection::remove(QString appId)
{
    RemoveResult result;
    try {
        QCoro::Task<bool> request = BackendRoutes::disconnectApp(appId);
        result.success = co_await std::move(request);
    } catch (const KestrinError &error) {
        result.failure = error.description();
    } catch (const std::exception &error) {
        result.failure = QString::fromUtf8(error.what());
    }
    co_return result;
}
