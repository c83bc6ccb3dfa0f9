#pragma once

#include "Features/Apps/Models/AppModel.h"
#include "KestrinShared/Models/AppItem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class AppState;

// The agent store's own state, apart from its widgets: the app models in
// display order (built from the store's items, carried across refreshes),
// the selected app, the search text and the loading state. Follows
// AppState's app list; reloads it, forced, 1.0 s after a connection change.
// Main thread only.
class AppsGridModel : public QObject
{
    Q_OBJECT

public:
    // The wait between a connection notification and the forced reload.
    static constexpr int reloadDelayMs = 1000;

    // `appState` may be null: the model then only orders and filters what it
    // is given.
    explicit AppsGridModel(AppState *appState, QObject *parent = nullptr);

    const QList<AppModel> &apps() const { return m_apps; }
    // `apps` in order, those whose name, description or category holds the
    // search text, letter case aside; all of them for an empty search.
    QList<AppModel> filteredApps() const;
    const std::optional<AppModel> &selectedApp() const { return m_selectedApp; }
    const QString &searchText() const { return m_searchText; }
    bool isLoading() const { return m_isLoading; }
    bool hasLoadedInitialApps() const { return m_hasLoadedInitialApps; }
    // The first load failed and nothing was ever shown: the grid offers to
    // try again.
    bool loadFailed() const { return m_loadFailed; }

    void setSearchText(const QString &text);
    // Opens the detail page of the app with this id (the first model with
    // it); nothing when there is none.
    void selectApp(const QString &id);
    void clearSelection();
    // The first model with this id changes its connection state, as a tile
    // does after removing the connection.
    void setConnected(const QString &id, bool connected);

    // The grid panel came on screen: starts the store's refresh, takes its
    // current list and loads it.
    void panelDidAppear();
    // The panel left the screen (tab left, or a detail page in its place).
    void panelDidDisappear();
    // Through the store; `force` asks the backend again.
    void loadApps(bool force);

    // New models for new items, the old ones (with a fresh connection
    // state) for the rest, sorted. An empty list empties the grid.
    void updateAppModels(const QList<AppItem> &items);

    // Ascending by lower-cased display name, code point by code point with
    // canonically equal texts equal; stable.
    static void sortForDisplay(QList<AppModel> &apps);
    static bool matchesSearch(const AppModel &app, const QString &searchText);

Q_SIGNALS:
    void appsChanged();
    void searchTextChanged();
    void selectedAppChanged();
    void loadingStateChanged();

private:
    void setLoadingState(bool loading, bool failed);

    AppState *m_appState;
    QList<AppModel> m_apps;
    std::optional<AppModel> m_selectedApp;
    QString m_searchText;
    bool m_isLoading = true;
    bool m_hasLoadedInitialApps = false;
    bool m_loadFailed = false;
};
