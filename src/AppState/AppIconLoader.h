#pragma once

#include "Foundation/System/OneShotTimer.h"
#include "KestrinShared/Models/AppItem.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// Downloads and caches the icons of connectable apps, one download per app
// at a time. Icon addresses are the app vendors', so every download is
// bounded (size and time) and an icon is decoded on a worker at the size it
// is shown, never larger, after its declared size has been checked. The
// cache keeps those pictures up to a total size, dropping the least recently
// used; failures are not cached, so the next request tries again. Used from
// the main thread.
class AppIconLoader : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const std::optional<QImage> &)>;

    // How long a second request for an icon being downloaded waits before it
    // takes whatever the cache then holds.

    struct Limits
    {
        // The longest side an icon is kept at: the largest view shows icons
        // at 90 px (the app's detail view), on screens of up to twice the density.
        int shownSide = 180;
        // An image that says it is wider or taller than this is not decoded:
        // decoding it would take its full size in memory first.
        int largestDeclaredSide = 2048;
        // Bytes of pictures the cache keeps (about 130 icons at their largest).
        qsizetype cacheBytes = 16 * 1024 * 1024;
        // A download's body limit: icons are a few KB, a large one 100 KB or two.
        qint64 downloadBytes = 512 * 1024;
        // The longest a whole download may take.
        std::chrono::milliseconds transferTimeout{8'000};
        // The clock of the download time-outs; empty: the event loop's timers.
        OneShotTimerFactory timers;
    };

    explicit AppIconLoader(QObject *parent = nullptr);
    explicit AppIconLoader(Limits limits, QObject *parent = nullptr);
    ~AppIconLoader() override;

    const Limits &limits() const noexcept { return m_limits; }
    // Bytes of pictures in the cache now.
    qsizetype cachedBytes() const { return m_iconCache.totalCost(); }

    // The cached icon of `appId`; never downloads.
    std::optional<QImage> getCachedIcon(const QString &appId) const;

    // Hands `completion` the app's icon. A cached icon, or none for an app
    // without a usable http(s) icon URL (quietly), comes at once, inside this
    // call. A redirect loop or a redirect off http(s) gives none quietly too.
    // A download delivers from the event loop, and not at all when the loader
    // is destroyed first; a request for an icon already being downloaded gets
    // that download's outcome with the first asker.
    void loadAppIcon(const AppItem &app, Completion completion);

    // Starts loading the icon of every app in turn, for the cache alone.
    void preloadAppIcons(const QList<AppItem> &apps);

private:
    // Takes the loader weakly: a loader destroyed during the transfer is left alone.
    static QCoro::Task<> download(QPointer<AppIconLoader> self, AppItem app, QUrl url, Completion completion);

    Limits m_limits;
    QCache<QString, QImage> m_iconCache;
    // The apps whose icon is being downloaded, with who else waits for it:
    // a tile asking while the sign-in preload runs must not be told "none".
    QHash<QString, QList<Completion>> m_iconLoadingTasks;
    // One decode at a time, so at most one icon is ever held at full size.
    QThreadPool m_decoder;
};
