/*
 * Feeds the app grid from AppState. availableApps changes and loadApps callbacks both go through
 * updateAppModels, which merges the backend's items into the kept models, sorts them by display
 * name and keeps the selected copy in step. The loading state is raised only before the first load
 * or after a failure, so routine refreshes show no spinner. Notifications about the list or a
 * connection schedule a forced reload after reloadDelayMs. The search filter is applied on each
 * call to filteredApps.
 */
#include "Features/Apps/Models/AppsGridModel.h"

#include "AppState/AppState.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <numeric>

AppsGridModel::AppsGridModel(AppState *appState, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
{
    // Without an AppState nothing is connected, and every method here that needs one returns
    // early.
    if (!m_appState)
        return;
    connect(m_appState, &AppState::availableAppsChanged, this, [this] {
        updateAppModels(m_appState->availableApps());
        // A later load (the periodic refresh, another screen's) succeeded.
        if (m_loadFailed)
            setLoadingState(false, false);
    });
    const auto reloadSoon = [this](const NotificationCenter::Notification &) {
        // The delay's timer uses this object as context, so a reload scheduled before destruction
        // does not run after it.
        QTimer::singleShot(reloadDelayMs, this, [this] { loadApps(true); });
    };
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(NotificationNames::refreshAppsList, this, reloadSoon);
    center.addObserver(NotificationNames::appConnectionChanged, this, reloadSoon);
}

QList<AppModel> AppsGridModel::filteredApps() const
{
    if (m_searchText.isEmpty())
        return m_apps;
    QList<AppModel> found;
    for (const AppModel &app : m_apps) {
        if (matchesSearch(app, m_searchText))
            found.append(app);
    }
    return found;
}

bool AppsGridModel::matchesSearch(const AppModel &app, const QString &searchText)
{
    if (searchText.isEmpty())
        return true;
    // Search checks the stored name, description and category, not displayName. The description
    // fromItem makes does contain the display name.
    return app.name.contains(searchText, Qt::CaseInsensitive)
        || app.description.contains(searchText, Qt::CaseInsensitive)
        || app.category.contains(searchText, Qt::CaseInsensitive);
}

void AppsGridModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void AppsGridModel::selectApp(const QString &id)
{
    const auto found = std::find_if(m_apps.cbegin(), m_apps.cend(), [&id](const AppModel &app) { return app.id == id; });
    if (found == m_apps.cend())
        return;
    // The selection is a copy, so selecting the same unchanged app again emits nothing.
    if (m_selectedApp == *found)
        return;
    m_selectedApp = *found;
    emit selectedAppChanged();
}

void AppsGridModel::clearSelection()
{
    if (!m_selectedApp)
        return;
    m_selectedApp.reset();
    emit selectedAppChanged();
}

void AppsGridModel::setConnected(const QString &id, bool connected)
{
    for (AppModel &app : m_apps) {
        if (app.id != id)
            continue;
        if (app.isConnected == connected)
            return;
        app.isConnected = connected;
        emit appsChanged();
        // The selection is a separate copy, so it has to be refreshed by hand to show the new
        // state.
        if (m_selectedApp && m_selectedApp->id == id) {
            m_selectedApp = app;
            emit selectedAppChanged();
        }
        return;
    }
}

void AppsGridModel::panelDidAppear()
{
    if (!m_appState)
        return;
    m_appState->agentStoreViewDidAppear();
    // What AppState already holds is shown at once, then a non-forced load is asked for.
    updateAppModels(m_appState->availableApps());
    loadApps(false);
}

void AppsGridModel::panelDidDisappear()
{
    if (m_appState)
        m_appState->agentStoreViewDidDisappear();
}

void AppsGridModel::loadApps(bool force)
{
    if (!m_appState)
        return;
    // The spinner is shown only before the first load or after a failed one.
    if (!m_hasLoadedInitialApps || m_loadFailed)
        setLoadingState(true, false);
    QPointer<AppsGridModel> self(this);
    m_appState->requestAvailableApps(force, [self](const std::optional<QList<AppItem>> &items) {
        if (!self)
            return;
        // A failed load keeps what the grid shows; only a grid that never
        // had anything says so.
        if (items)
            self->updateAppModels(*items);
        self->m_hasLoadedInitialApps = true;
        // Failure is reported only when the request gave no list and the grid is empty. A
        // successful empty list is not a failure.
        self->setLoadingState(false, !items && self->m_apps.isEmpty());
    });
}

void AppsGridModel::setLoadingState(bool loading, bool failed)
{
    if (m_isLoading == loading && m_loadFailed == failed)
        return;
    m_isLoading = loading;
    m_loadFailed = failed;
    emit loadingStateChanged();
}

void AppsGridModel::updateAppModels(const QList<AppItem> &items)
{
    // An empty list empties the grid and the selection; the return skips the merge and sort.
    if (items.isEmpty()) {
        const bool hadApps = !m_apps.isEmpty();
        m_apps.clear();
        if (hadApps)
            emit appsChanged();
        clearSelection();
        return;
    }

    QHash<QString, qsizetype> existing;
    existing.reserve(m_apps.size());
    for (qsizetype index = 0; index < m_apps.size(); ++index)
        existing.insert(m_apps.at(index).id, index);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<AppModel> updated;
    updated.reserve(items.size());
    for (const AppItem &item : items) {
        const auto found = existing.constFind(item.app_id());
        if (found == existing.constEnd()) {
            updated.append(AppModel::fromItem(item, now));
            continue;
        }
        // A known app keeps its earlier model, createdAt and names included; only isConnected is
        // taken from the item.
        AppModel model = m_apps.at(*found);
        model.isConnected = item.is_connected();
        updated.append(std::move(model));
    }
    sortForDisplay(updated);

    // The comparison runs after sorting, so a backend list that only reorders the same apps emits
    // nothing.
    const bool changed = updated != m_apps;
    m_apps = std::move(updated);
    if (changed)
        emit appsChanged();

    if (!m_selectedApp)
        return;
    const QString selectedId = m_selectedApp->id;
    const auto fresh =
        std::find_if(m_apps.cbegin(), m_apps.cend(), [&selectedId](const AppModel &app) { return app.id == selectedId; });
    // A selected app that is no longer listed is deselected; one that changed is replaced by its
    // fresh copy.
    if (fresh == m_apps.cend()) {
        clearSelection();
    } else if (*fresh != *m_selectedApp) {
        m_selectedApp = *fresh;
        emit selectedAppChanged();
    }
}

void AppsGridModel::sortForDisplay(QList<AppModel> &apps)
{
    // The user's language decides the order ("Ärger" beside "Arger", not
    // after every other "a"), without regard to case.
    // The "C" locale (no LANG set) has no collation of its own and would
    // compare code points; English is the closest to a neutral order.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<QCollatorSortKey> keys;
    keys.reserve(apps.size());
    for (const AppModel &app : std::as_const(apps))
        keys.append(collator.sortKey(app.displayName()));

    // Indices are sorted against precomputed keys, so each name is collated once. The stable sort
    // keeps the backend's order for names that collate equal.
    QList<qsizetype> order(apps.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype left, qsizetype right) { return keys.at(left).compare(keys.at(right)) < 0; });

    QList<AppModel> sorted;
    sorted.reserve(apps.size());
    for (const qsizetype index : std::as_const(order))
        sorted.append(std::move(apps[index]));
    apps = std::move(sorted);
}
