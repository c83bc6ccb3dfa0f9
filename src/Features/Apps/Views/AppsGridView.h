#pragma once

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
// screen. Tiles are kept per app across refreshes and searches, so a
// refresh only touches the tiles whose app changed.
class AppsGridView : public QWidget
{
    Q_OBJECT

public:
    // `appState` may be null (the grid then shows only what its model is
    // given).
    AppsGridView(AppState *appState, ExtensionManager &extensions, QWidget *parent = nullptr);
    ~AppsGridView() override;

    AppsGridModel &model() const { return *m_model; }
    // The tiles on screen, in display order.
    QList<AppStoreStyleTile *> visibleTiles() const { return m_shownTiles; }
    // The open detail page, if any.
    AppDetailView *detailView() const;
    QLineEdit *searchField() const { return m_search; }
    // Row and column of a tile on screen, or (-1, -1).
    QPair<int, int> cellOf(const AppStoreStyleTile *tile) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeLoadingView();
    QWidget *makeFailedView();
    void syncTiles();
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

    // Every tile made, by app id (a list, as the backend may list an id twice).
    QHash<QString, QList<AppStoreStyleTile *>> m_tiles;
    QList<AppStoreStyleTile *> m_shownTiles;
    QStringList m_shownIds;
    bool m_panelOnScreen = false;
};
