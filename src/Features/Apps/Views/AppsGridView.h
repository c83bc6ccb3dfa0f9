#pragma once

#include "Features/Apps/Models/AppModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class AppDetailView;
class AppState;
class AppStoreStyleTile;
class AppsGridModel;
class ExtensionManager;
class TileRowsLayout;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;

// The agent store of the apps tab: a title, a search field and the
// connectable apps as tiles in two columns, sorted by name; choosing a tile
// shows that app's detail page in place of the grid until it is closed.
// Follows the store's app list and refreshes it while the grid itself is on
// screen. Tiles are made only for the rows on screen and a margin around
// them; a tile that scrolls away is handed the next app that scrolls in,
// except while it connects or removes its app. A refresh only touches the
// tiles whose app changed.
class AppsGridView : public QWidget
{
    Q_OBJECT

public:
    // `appState` may be null (the grid then shows only what its model is
    // given).
    AppsGridView(AppState *appState, ExtensionManager &extensions, QWidget *parent = nullptr);
    ~AppsGridView() override;

    AppsGridModel &model() const { return *m_model; }
    // The tiles on screen and in the margin around it, in display order.
    QList<AppStoreStyleTile *> visibleTiles() const { return m_shownTiles; }
    // The ids of every app the grid lists (after the search), in display
    // order, tiles made or not.
    const QStringList &shownAppIds() const { return m_shownIds; }
    // Rows made beyond those on screen, above and below.
    static constexpr int marginRows = 2;
    // The open detail page, if any.
    AppDetailView *detailView() const;
    QLineEdit *searchField() const { return m_search; }
    // Row and column of a tile on screen, or (-1, -1).
    QPair<int, int> cellOf(const AppStoreStyleTile *tile) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeLoadingView();
    QWidget *makeFailedView();
    void syncTiles();
    // Makes, hands out and puts away tiles for the rows now in view.
    void placeTiles();
    void placeTilesOnce();
    AppStoreStyleTile *takeSpareTile();
    void syncContentState();
    void syncSelection();
    void setPanelOnScreen(bool onScreen);

    AppState *m_appState;
    ExtensionManager &m_extensions;
    AppsGridModel *m_model;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_panel = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_failedView = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_rows = nullptr;
    TileRowsLayout *m_rowsLayout = nullptr;
    QLineEdit *m_search = nullptr;
    QPointer<AppDetailView> m_detail;

    // What the grid lists, in display order: the model each tile shows (the
    // first with its id), as its place in the model's apps, and a key per
    // place (the id, with a count for an id the backend lists twice).
    QList<qsizetype> m_entries;
    QStringList m_entryKeys;
    QStringList m_shownIds;
    // The tiles in use by key: those in view and those busy with their app.
    QHash<QString, AppStoreStyleTile *> m_tiles;
    QList<AppStoreStyleTile *> m_spareTiles;
    QList<AppStoreStyleTile *> m_shownTiles;
    bool m_placingTiles = false;
    bool m_placeTilesAgain = false;
    bool m_panelOnScreen = false;
};
