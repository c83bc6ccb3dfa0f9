#include "AppState/AppIconLoader.h"

#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Network/HttpRequest.h"
#include "Platform/Network/HttpResponse.h"
#include "Platform/Network/TransportError.h"
#include "Platform/Network/UrlSession.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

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

// Failures that get no icon without a word: the address leads nowhere an
// icon could come from. A body over the limit was reported by the session.
bool isQuietFailure(TransportError::Code code)
{
    return code == TransportError::HTTPTooManyRedirects || code == TransportError::UnsupportedURL
        || code == TransportError::DataLengthExceedsMaximum;
}

// An icon decoded, or why not.
struct DecodedIcon
{
    std::optional<QImage> image;
    QString reason;
};

// Reads the declared size first, refuses what no icon needs, and decodes at
// most at `shownSide`, so only a picture of the shown size is ever kept.
DecodedIcon decodeIcon(const QByteArray &bytes, int shownSide, int largestDeclaredSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty())
        return {std::nullopt, u"Unknown error"_s};
    if (declared.width() > largestDeclaredSide || declared.height() > largestDeclaredSide) {
        return {std::nullopt, u"the image is %1 x %2 pixels, more than an icon may be"_s.arg(declared.width())
                                  .arg(declared.height())};
    }
    if (declared.width() > shownSide || declared.height() > shownSide)
        reader.setScaledSize(declared.scaled(shownSide, shownSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {std::nullopt, u"Unknown error"_s};
    return {std::move(image), QString()};
}

} // namespace

AppIconLoader::AppIconLoader(QObject *parent)
    : AppIconLoader(Limits(), parent)
{
}

AppIconLoader::AppIconLoader(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(std::move(limits))
    , m_iconCache(m_limits.cacheBytes)
{
    m_decoder.setMaxThreadCount(1);
}

AppIconLoader::~AppIconLoader() = default;

std::optional<QImage> AppIconLoader::getCachedIcon(const QString &appId) const
{
    if (const QImage *found = m_iconCache.object(appId))
        return *found;
    return std::nullopt;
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
        KLOG_DEBUG(UI, u"No icon for "_s + app.app_name() + u": its address is not http(s)"_s);
        completion(std::nullopt);
        return;
    }

    if (const auto running = m_iconLoadingTasks.find(app.app_id()); running != m_iconLoadingTasks.end()) {
        running->append(std::move(completion));
        return;
    }

    m_iconLoadingTasks.insert(app.app_id(), {});
    download(QPointer<AppIconLoader>(this), app, url, std::move(completion));
}

void AppIconLoader::preloadAppIcons(const QList<AppItem> &apps)
{
    for (const AppItem &app : apps)
        loadAppIcon(app, [](const std::optional<QImage> &) {});
}

QCoro::Task<> AppIconLoader::download(QPointer<AppIconLoader> self, AppItem app, QUrl url, Completion completion)
{
    const Limits limits = self->m_limits;
    HttpRequest request;
    request.url = url;
    request.timeoutMs = int(limits.transferTimeout.count());
    request.transferTimeoutMs = int(limits.transferTimeout.count());
    request.maxResponseBytes = limits.downloadBytes;
    const UrlSession session(UrlSession::Configuration(), limits.timers);

    std::optional<QImage> icon;
    QString reason = u"Unknown error"_s;
    bool quiet = false;
    try {
        QCoro::Task<HttpResponse> sending = session.send(std::move(request));
        const HttpResponse response = co_await std::move(sending);
        if (!self)
            co_return;
        // The status is not looked at: any body that is an image will do.
        QFuture<DecodedIcon> decoding =
            QtConcurrent::run(&self->m_decoder, decodeIcon, response.body, limits.shownSide, limits.largestDeclaredSide);
        DecodedIcon decoded = co_await std::move(decoding);
        icon = std::move(decoded.image);
        reason = decoded.reason;
    } catch (const TransportError &error) {
        reason = withoutFullUrl(error.description(), url);
        quiet = isQuietFailure(error.code());
    } catch (const KestrinError &error) {
        reason = withoutFullUrl(error.description(), url);
    } catch (const std::exception &error) {
        reason = withoutFullUrl(QString::fromUtf8(error.what()), url);
    } catch (...) {
    }
    if (!self)
        co_return;

    if (!icon && quiet)
        KLOG_DEBUG(UI, u"No icon for "_s + app.app_name() + u": "_s + reason);
    else if (!icon)
        logFailure(app, reason);
    const QString appId = app.app_id();
    // Delivered from the event loop even when the transfer failed at once;
    // the download counts as running until the completion has run.
    QMetaObject::invokeMethod(
        self.data(),
        [self, appId, icon, completion = std::move(completion)] {
            if (icon)
                self->m_iconCache.insert(appId, new QImage(*icon), icon->sizeInBytes());
            const QList<Completion> waiting = self->m_iconLoadingTasks.take(appId);
            completion(icon);
            for (const Completion &waiter : waiting)
                waiter(icon);
        },
        Qt::QueuedConnection);
}
