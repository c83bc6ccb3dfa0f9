#include "AppState/AvailableAppsLoader.h"

#include "API/Backend/AppRoutes.h"
#include "API/Backend/ResultOf.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

AvailableAppsLoader::AvailableAppsLoader(QObject *parent)
    : QObject(parent)
    , m_refreshTimer(this)
{
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { ensureAvailableAppsLoaded(true); });
}

AvailableAppsLoader::~AvailableAppsLoader() = default;

void AvailableAppsLoader::ensureAvailableAppsLoaded(bool force, Completion completion)
{
    if (!completion) {
        requestAvailableApps(force, {});
        return;
    }
    requestAvailableApps(force, [completion = std::move(completion)](const std::optional<QList<AppItem>> &apps) {
        completion(apps.value_or(QList<AppItem>()));
    });
}

void AvailableAppsLoader::requestAvailableApps(bool force, OutcomeCompletion completion)
{
    if (!force && m_didLoadAvailableApps) {
        if (completion)
            completion(m_availableApps);
        return;
    }
    if (completion)
        m_pendingAppsCompletions.append(std::move(completion));
    if (m_isLoadingAvailableApps)
        return;

    m_isLoadingAvailableApps = true;
    // Started from the event loop, so that even a request that fails before
    // it is sent never calls a completion inside this call.
    QMetaObject::invokeMethod(
        this, [this] { load(QPointer<AvailableAppsLoader>(this)); }, Qt::QueuedConnection);
}

QCoro::Task<> AvailableAppsLoader::load(QPointer<AvailableAppsLoader> self)
{
    QCoro::Task<BackendResult<QList<AppItem>>> fetching = resultOf(AppRoutes::fetchApps());
    const BackendResult<QList<AppItem>> apps = co_await std::move(fetching);
    if (!self)
        co_return;
    if (apps.isSuccess())
        self->finishLoad(apps.value());
    else
        self->failLoad(apps.errorDescription());
}

void AvailableAppsLoader::finishLoad(const QList<AppItem> &apps)
{
    m_availableApps = apps;
    m_didLoadAvailableApps = true;
    m_isLoadingAvailableApps = false;
    // Taken out first, so a completion that asks again queues for a new load.
    const QList<OutcomeCompletion> completions = std::exchange(m_pendingAppsCompletions, {});
    emit availableAppsChanged();
    for (const OutcomeCompletion &completion : completions)
        completion(apps);
}

void AvailableAppsLoader::failLoad(const QString &description)
{
    m_isLoadingAvailableApps = false;
    KLOG_ERROR(System, u"Failed to fetch apps: "_s + description);
    const QList<OutcomeCompletion> completions = std::exchange(m_pendingAppsCompletions, {});
    for (const OutcomeCompletion &completion : completions)
        completion(std::nullopt);
}

void AvailableAppsLoader::startRefreshLoop()
{
    const std::chrono::milliseconds interval =
        refreshInterval(Env::get(u"AGENT_STORE_REFRESH_INTERVAL"_s));
    // QTimer counts in int milliseconds; an interval beyond that (some 24
    // days) is as good as never.
    m_refreshTimer.start(std::min(interval, std::chrono::milliseconds(std::numeric_limits<int>::max())));
}

void AvailableAppsLoader::stopRefreshLoop()
{
    m_refreshTimer.stop();
}

std::chrono::milliseconds AvailableAppsLoader::refreshInterval(const QString &setting)
{
    // 2^64: the first count of nanoseconds that no longer fits 64 unsigned bits.
    constexpr double kNanosecondLimit = 18446744073709551616.0;

    bool ok = false;
    const double seconds = setting.trimmed().toDouble(&ok);
    if (!ok || !(seconds > 0) || !std::isfinite(seconds) || seconds * 1e9 >= kNanosecondLimit)
        return kDefaultRefreshInterval;
    // At least a second: a tiny setting would ask the backend for the list
    // again the moment each answer came.
    return std::max(kShortestRefreshInterval, std::chrono::milliseconds(std::llround(seconds * 1000.0)));
}
