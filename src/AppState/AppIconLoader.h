#pragma once

#include "KestrinShared/Models/AppItem.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// Downloads and caches the icons of connectable apps, one download per app
// at a time. Icons stay cached for the loader's life; failures are not
// cached, so the next request tries again. Used from the main thread.
class AppIconLoader : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const std::optional<QImage> &)>;

    // How long a second request for an icon being downloaded waits before it
    // takes whatever the cache then holds.
    static constexpr std::chrono::milliseconds kDuplicateRequestDelay{500};

    explicit AppIconLoader(QObject *parent = nullptr);
    ~AppIconLoader() override;

    // The cached icon of `appId`; never downloads.
    std::optional<QImage> getCachedIcon(const QString &appId) const;

    // Hands `completion` the app's icon. A cached icon, or none for an app
    // without a usable http(s) icon URL, comes at once, inside this call.
    // A download delivers from the event loop, and not at all when the loader
    // is destroyed first; a request for an icon already being downloaded gets
    // the cache's content for it kDuplicateRequestDelay later.
    void loadAppIcon(const AppItem &app, Completion completion);

    // Starts loading the icon of every app in turn, for the cache alone.
    void preloadAppIcons(const QList<AppItem> &apps);

private:
    // Takes the loader weakly: a loader destroyed during the transfer is left alone.
    static QCoro::Task<> download(QPointer<AppIconLoader> self, AppItem app, QUrl url, Completion completion);

    QHash<QString, QImage> m_iconCache;
    QSet<QString> m_iconLoadingTasks;
};
