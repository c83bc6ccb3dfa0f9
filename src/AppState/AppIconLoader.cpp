#include "AppState/AppIconLoader.h"

#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Network/HttpRequest.h"
#include "Platform/Network/HttpResponse.h"
#include "Platform/Network/UrlSession.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

void logFailure(const AppItem &app, const QString &reason)
{
    KLOG_ERROR(UI, u"Failed to load icon for "_s + app.app_name() + u": "_s + reason);
}

// A transport message may quote the address; icon addresses can carry
// signed query strings, so only the address without them may reach the log.
QString withoutFullUrl(QString reason, const QUrl &url)
{
    const QString bare = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    reason.replace(url.toString(), bare);
    reason.replace(url.toString(QUrl::FullyEncoded), bare);
    return reason;
}

} // namespace

AppIconLoader::AppIconLoader(QObject *parent)
    : QObject(parent)
{
}

AppIconLoader::~AppIconLoader() = default;

std::optional<QImage> AppIconLoader::getCachedIcon(const QString &appId) const
{
    const auto found = m_iconCache.constFind(appId);
    if (found == m_iconCache.constEnd())
        return std::nullopt;
    return *found;
}

void AppIconLoader::loadAppIcon(const AppItem &app, Completion completion)
{
    if (std::optional<QImage> cached = getCachedIcon(app.app_id())) {
        completion(cached);
        return;
    }

    const QString address = app.icon_url().value_or(QString());
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid()) {
        completion(std::nullopt);
        return;
    }
    // Icons come from the web; any other scheme (file, qrc, data, ...) would
    // let the backend's list make this program read local resources.
    if (url.scheme() != u"http"_s && url.scheme() != u"https"_s) {
        logFailure(app, u"unsupported URL scheme \"%1\""_s.arg(url.scheme()));
        completion(std::nullopt);
        return;
    }

    if (m_iconLoadingTasks.contains(app.app_id())) {
        QTimer::singleShot(kDuplicateRequestDelay,
                           [self = QPointer<AppIconLoader>(this), appId = app.app_id(),
                            completion = std::move(completion)] {
                               completion(self ? self->getCachedIcon(appId) : std::nullopt);
                           });
        return;
    }

    m_iconLoadingTasks.insert(app.app_id());
    download(QPointer<AppIconLoader>(this), app, url, std::move(completion));
}

void AppIconLoader::preloadAppIcons(const QList<AppItem> &apps)
{
    for (const AppItem &app : apps)
        loadAppIcon(app, [](const std::optional<QImage> &) {});
}

QCoro::Task<> AppIconLoader::download(QPointer<AppIconLoader> self, AppItem app, QUrl url, Completion completion)
{
    HttpRequest request;
    request.url = url;
    std::optional<QImage> icon;
    QString reason = u"Unknown error"_s;
    try {
        const HttpResponse response = co_await UrlSession::shared().send(std::move(request));
        // The status is not looked at: any body that is an image will do.
        QImage image;
        if (image.loadFromData(response.body) && !image.isNull())
            icon = std::move(image);
    } catch (const KestrinError &error) {
        reason = withoutFullUrl(error.description(), url);
    } catch (const std::exception &error) {
        reason = withoutFullUrl(QString::fromUtf8(error.what()), url);
    } catch (...) {
    }
    if (!self)
        co_return;

    if (!icon)
        logFailure(app, reason);
    const QString appId = app.app_id();
    // Delivered from the event loop even when the transfer failed at once;
    // the download counts as running until the completion has run.
    QMetaObject::invokeMethod(
        self.data(),
        [self, appId, icon, completion = std::move(completion)] {
            if (icon)
                self->m_iconCache.insert(appId, *icon);
            completion(icon);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        self.data(), [self, appId] { self->m_iconLoadingTasks.remove(appId); }, Qt::QueuedConnection);
}
