#pragma once

#include "KestrinShared/Models/AppItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// The apps the user can connect, loaded from the backend. Every caller shares
// one running load; while the app-store screen is visible a refresh loop keeps
// the list fresh. Lives on the main thread and is used only from there.
class AvailableAppsLoader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AppItem> availableApps READ availableApps NOTIFY availableAppsChanged)

public:
    using Completion = std::function<void(const QList<AppItem> &)>;
    // Receives the list, or nothing when the load failed.
    using OutcomeCompletion = std::function<void(const std::optional<QList<AppItem>> &)>;

    // Used when the refresh interval setting is missing or unusable.
    static constexpr std::chrono::milliseconds kDefaultRefreshInterval{15'000};
    static constexpr std::chrono::milliseconds kShortestRefreshInterval{1'000};

    explicit AvailableAppsLoader(QObject *parent = nullptr);
    ~AvailableAppsLoader() override;

    const QList<AppItem> &availableApps() const { return m_availableApps; }
    // True once a load has succeeded; a later failure leaves it set.
    bool didLoadAvailableApps() const { return m_didLoadAvailableApps; }
    bool isLoadingAvailableApps() const { return m_isLoadingAvailableApps; }

    // Hands `completion` the app list. Without `force`, a list that was
    // loaded before is handed over at once, inside this call; otherwise the
    // completion waits for the running load (starting one when none runs) and
    // is called from the event loop, after every completion queued before it,
    // with the new list, or with an empty list when the load failed. It is not
    // called when the loader is destroyed first.
    void ensureAvailableAppsLoaded(bool force, Completion completion = {});
    // As ensureAvailableAppsLoaded(), but a failed load hands over nothing
    // rather than an empty list, so the caller can tell the two apart.
    void requestAvailableApps(bool force, OutcomeCompletion completion);

    // Refreshes the list every AGENT_STORE_REFRESH_INTERVAL seconds, the
    // first time one full interval from now. Replaces a loop already running.
    void startRefreshLoop();
    void stopRefreshLoop();
    bool isRefreshLoopRunning() const { return m_refreshTimer.isActive(); }

    // The refresh interval for a setting given in decimal seconds;
    // kDefaultRefreshInterval when it is empty, not a number, not above zero,
    // infinite, or too long to count in unsigned 64-bit nanoseconds; under a
    // second counts as one.
    static std::chrono::milliseconds refreshInterval(const QString &setting);

Q_SIGNALS:
    void availableAppsChanged();

private:
    // Takes the loader weakly: a loader destroyed during the request is left alone.
    static QCoro::Task<> load(QPointer<AvailableAppsLoader> self);
    void finishLoad(const QList<AppItem> &apps);
    void failLoad(const QString &description);

    QList<AppItem> m_availableApps;
    bool m_didLoadAvailableApps = false;
    bool m_isLoadingAvailableApps = false;
    QList<OutcomeCompletion> m_pendingAppsCompletions;
    QTimer m_refreshTimer;
};
