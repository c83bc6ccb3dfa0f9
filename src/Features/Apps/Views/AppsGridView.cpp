/*
 * Shows the agent store: a header with a search field above a stack of loading, failure and
 * tile-grid views, and, while the model has a selected app, that app's detail page in place of the
 * whole panel. Tiles are made only for rows near the view. syncTiles turns the model's filtered
 * apps into keys and model indexes. placeTiles then shows tiles for the rows in view plus a
 * margin, reusing spare tiles and keeping busy ones alive while hidden. Model signals drive the
 * rest, and setPanelOnScreen reports each change in the panel's visibility to the model once.
 */
#include "Features/Apps/Views/AppsGridView.h"

#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppDetailView.h"
#include "Features/Apps/Views/AppStoreStyleTile.h"
#include "Features/Apps/Views/TileActionButton.h"
#include "Features/Apps/Views/TileRowsLayout.h"
#include "UI/DesignSystem/FocusHandOver.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/ThemeManager.h"

#include <QScopedValueRollback>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Also sets the length of the detail page's fade-in.
constexpr int selectionAnimationMs = 300;

QLabel *titleWord(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A generic serif family with a matching style hint, so the title uses whichever serif font
    // the system provides.
    QFont font(u"serif"_s);
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(24);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Fades `widget` in over the selection animation's time.
void fadeIn(QWidget *widget)
{
    // The effect and the animation are parented to the widget, so they go away with it.
    auto *opacity = new QGraphicsOpacityEffect(widget);
    opacity->setOpacity(0);
    widget->setGraphicsEffect(opacity);
    auto *animation = new QPropertyAnimation(opacity, "opacity", widget);
    animation->setDuration(selectionAnimationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The effect is removed at the end, so the finished page no longer draws through an opacity
    // effect.
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    // DeleteWhenStopped frees the animation once it ends.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

AppsGridView::AppsGridView(AppState *appState, ExtensionManager &extensions, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_extensions(extensions)
    , m_model(new AppsGridModel(appState, this))
{
    setObjectName(u"AppsGridView"_s);

    m_panel = new QWidget(this);
    m_panel->setObjectName(u"appsGridPanel"_s);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(makeHeader());

    m_rows = new QWidget;
    m_rows->setObjectName(u"appsGridRows"_s);
    m_rowsLayout = new TileRowsLayout(m_rows);
    // Tiles are padded 12 above and below; rows follow without spacing.
    m_rowsLayout->setContentsMargins(24, 8 + 12, 24, 8 + 12 + 40);
    m_rowsLayout->setColumnSpacing(16);
    m_rowsLayout->setRowSpacing(24);

    m_scrollArea = new QScrollArea;
    m_scrollArea->setObjectName(u"appsGridScrollArea"_s);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own: Tab walks the tiles, and scrolls to each.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    // Transparent without a style sheet, which every tile below would pay
    // for in memory.
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setWidget(m_rows);
    // The scroll area fills what it holds; the grid's own tint shows instead.
    m_rows->setAutoFillBackground(false);

    m_content = new QStackedWidget(m_panel);
    m_loadingView = makeLoadingView();
    m_failedView = makeFailedView();
    m_content->addWidget(m_loadingView);
    m_content->addWidget(m_failedView);
    m_content->addWidget(m_scrollArea);
    panelLayout->addWidget(m_content, 1);

    // The stack sits on the view itself, so a detail page replaces the whole panel, header
    // included.
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_panel);

    // Scrolling or a taller view brings other rows into view.
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &AppsGridView::placeTiles);
    // The viewport's resizes reach eventFilter, because a taller viewport shows more rows.
    m_scrollArea->viewport()->installEventFilter(this);
    connect(m_model, &AppsGridModel::appsChanged, this, &AppsGridView::syncTiles);
    connect(m_model, &AppsGridModel::searchTextChanged, this, &AppsGridView::syncTiles);
    connect(m_model, &AppsGridModel::loadingStateChanged, this, &AppsGridView::syncContentState);
    connect(m_model, &AppsGridModel::selectedAppChanged, this, &AppsGridView::syncSelection);
    // Run once here, so the right content view shows before the model sends any signal.
    syncContentState();
}

AppsGridView::~AppsGridView()
{
    // So the model hears that the panel is gone even when the view is destroyed while shown.
    setPanelOnScreen(false);
}

AppDetailView *AppsGridView::detailView() const
{
    return m_detail;
}

QPair<int, int> AppsGridView::cellOf(const AppStoreStyleTile *tile) const
{
    return m_rowsLayout->cellOf(tile);
}

QWidget *AppsGridView::makeHeader()
{
    auto *header = new QWidget(m_panel);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 20, 24, 12);
    row->setSpacing(16);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(titleWord(tr("agent"), Qt::white, header));
    title->addWidget(titleWord(tr("store"), QColor(255, 255, 255, 230), header));
    row->addLayout(title);
    row->addStretch(1);

    m_search = new QLineEdit(header);
    m_search->setObjectName(u"appsSearchField"_s);
    m_search->setPlaceholderText(tr("Search agents..."));
    m_search->setAccessibleName(tr("Search agents"));
    m_search->setFixedSize(300, 28);
    m_search->setClearButtonEnabled(false);
    m_search->addAction(SymbolIcon::icon(u"magnifyingglass"_s, QColor(255, 255, 255, 102), 14),
                        QLineEdit::LeadingPosition);
    m_search->setStyleSheet(u"QLineEdit { color: white; font-size: 14px; padding: 0px 12px 0px 4px;"
                            " background: rgba(255,255,255,0.08); border: 0.6px solid rgba(255,255,255,0.1);"
                            " border-radius: 14px; }"_s);
    connect(m_search, &QLineEdit::textChanged, m_model, &AppsGridModel::setSearchText);
    row->addWidget(m_search, 0, Qt::AlignVCenter);
    return header;
}

QWidget *AppsGridView::makeLoadingView()
{
    auto *view = new QWidget;
    view->setObjectName(u"appsLoadingView"_s);
    auto *column = new QVBoxLayout(view);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(new ProgressSpinner(1.2, view), 0, Qt::AlignHCenter);
    auto *text = new QLabel(tr("Loading..."), view);
    text->setStyleSheet(u"color: rgba(255,255,255,0.9); font-size: 12px;"_s);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget *AppsGridView::makeFailedView()
{
    auto *view = new QWidget;
    view->setObjectName(u"appsFailedView"_s);
    auto *column = new QVBoxLayout(view);
    column->setSpacing(12);
    column->addStretch(1);
    auto *text = new QLabel(tr("The apps could not be loaded."), view);
    text->setObjectName(u"appsFailedMessage"_s);
    text->setStyleSheet(u"color: rgba(255,255,255,0.9); font-size: 14px;"_s);
    column->addWidget(text, 0, Qt::AlignHCenter);
    auto *retry = new QPushButton(tr("Try Again"), view);
    retry->setObjectName(u"appsRetryButton"_s);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(u"QPushButton { color: white; font-size: 13px; padding: 6px 16px;"
                         " background: rgba(255,255,255,0.1); border: none; border-radius: 8px; }"
                         "QPushButton:hover { background: rgba(255,255,255,0.16); }"_s);
    // Retrying goes through the model; this view changes only when the model reports a new loading
    // state.
    connect(retry, &QPushButton::clicked, m_model, [this] { m_model->loadApps(true); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

void AppsGridView::syncContentState()
{
    // Loading is checked first, so after a retry the spinner shows even if the last load had
    // failed.
    if (m_model->isLoading())
        m_content->setCurrentWidget(m_loadingView);
    else if (m_model->loadFailed())
        m_content->setCurrentWidget(m_failedView);
    else
        m_content->setCurrentWidget(m_scrollArea);
}

void AppsGridView::syncTiles()
{
    const QList<AppModel> &apps = m_model->apps();
    // A tile shows the first model with its id, as duplicates share it.
    // The model's apps change only with a signal that comes back here, so
    // places in them stay good until then.
    QHash<QString, qsizetype> firstWithId;
    firstWithId.reserve(apps.size());
    // Scans every app, not just the filtered ones, so a kept tile whose app the search hides still
    // finds its model.
    for (qsizetype index = 0; index < apps.size(); ++index) {
        if (!firstWithId.contains(apps.at(index).id))
            firstWithId.insert(apps.at(index).id, index);
    }

    const QList<AppModel> filtered = m_model->filteredApps();
    QStringList ids;
    QStringList keys;
    QList<qsizetype> entries;
    ids.reserve(filtered.size());
    keys.reserve(filtered.size());
    entries.reserve(filtered.size());
    QHash<QString, int> seen;
    for (const AppModel &app : filtered) {
        ids.append(app.id);
        // Repeats of one id get keys of their own, so each gets its own tile. For ids a, b, a the
        // keys are "a", "b", and "a" joined to "1" by a separator; both a entries point at the
        // first a's index.
        const int repeat = seen[app.id]++;
        keys.append(repeat == 0 ? app.id : app.id + u'\x1f' + QString::number(repeat));
        entries.append(firstWithId.value(app.id));
    }
    // These lists run in step: index i in each describes the same grid cell.
    m_entries = std::move(entries);
    m_entryKeys = std::move(keys);
    m_shownIds = std::move(ids);

    // A tile kept gets its app's newest model (and changes only what
    // differs). One whose app is gone is of no more use, even while busy.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        AppStoreStyleTile *tile = it.value();
        if (const auto found = firstWithId.constFind(tile->app().id); found != firstWithId.constEnd()) {
            tile->setApp(apps.at(*found));
            ++it;
        } else {
            // Deleted outright rather than kept as a spare, and erased from the map before any
            // placement runs.
            delete tile;
            it = m_tiles.erase(it);
        }
    }
    // The layout gets the new count before placing, so its index ranges match m_entryKeys.
    m_rowsLayout->setTileCount(m_entries.size());
    placeTiles();
}

AppStoreStyleTile *AppsGridView::takeSpareTile()
{
    // Spares are reused last in, first out. A new tile starts hidden, so it never appears before
    // it has a place.
    if (!m_spareTiles.isEmpty())
        return m_spareTiles.takeLast();
    auto *tile = new AppStoreStyleTile(*m_model, m_appState, m_extensions, m_rows);
    tile->hide();
    return tile;
}

void AppsGridView::placeTiles()
{
    // Hiding a tile can move the keyboard focus and so scroll the grid,
    // which asks for a placement while this one still walks the tiles: that
    // one runs afterwards instead.
    if (m_placingTiles) {
        m_placeTilesAgain = true;
        return;
    }
    // The rollback restores the flag however this returns.
    const QScopedValueRollback placing(m_placingTiles, true);
    // Repeats until a pass ends with no nested request; a nested request only sets the flag.
    do {
        m_placeTilesAgain = false;
        placeTilesOnce();
    } while (m_placeTilesAgain);
}

void AppsGridView::placeTilesOnce()
{
    // Nothing to place and nothing to undo: no entries, no live tiles and none shown.
    if (m_entries.isEmpty() && m_tiles.isEmpty() && m_shownTiles.isEmpty())
        return;
    // A row height of 0 means no row has been measured yet. The measuring tile goes back to the
    // spares and is reused just below.
    if (!m_entries.isEmpty() && m_rowsLayout->rowHeight() == 0) {
        // The first tile tells the height of every row.
        AppStoreStyleTile *first = takeSpareTile();
        first->setApp(m_model->apps().at(m_entries.constFirst()));
        m_rowsLayout->setRowHeight(first->sizeHint().height());
        m_spareTiles.append(first);
    }
    // The band in view, in the rows' own coordinates, with the margin.
    const int viewTop = m_scrollArea->verticalScrollBar()->value();
    // At least 1, so a viewport that has no size yet still gives a band.
    const int viewHeight = std::max(m_scrollArea->viewport()->height(), 1);
    // Rows above and below the view are laid out too, so short scrolls find tiles ready. With a
    // row pitch of 86, two margin rows reach 172 pixels each way.
    const int marginPixels = marginRows * m_rowsLayout->rowPitch();
    const auto [first, end] = m_rowsLayout->indexesBetween(viewTop - marginPixels, viewTop + viewHeight + marginPixels);

    QSet<QString> wanted;
    wanted.reserve(end - first);
    for (qsizetype index = first; index < end; ++index)
        wanted.insert(m_entryKeys.at(index));

    // Tiles out of view go back to the spares; a tile busy with its app
    // keeps it, hidden, until the work ends.
    QList<AppStoreStyleTile *> leaving;
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        AppStoreStyleTile *tile = it.value();
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        leaving.append(tile);
        // A busy tile stays in the map under its key. If its row comes back, it shows again with
        // its busy button, and its coroutine still finds it.
        if (tile->isConnecting() || tile->isDisconnecting()) {
            ++it;
            continue;
        }
        m_spareTiles.append(tile);
        it = m_tiles.erase(it);
    }
    // Hidden once the map is settled: hiding may call back into the grid.
    // A tile leaving with the keyboard focus hands it to the grid first, so
    // Qt does not pass it to a tile elsewhere and scroll the reader there.
    for (AppStoreStyleTile *tile : std::as_const(leaving)) {
        FocusHandOver::from(tile, m_scrollArea);
        tile->hide();
    }

    QList<TileRowsLayout::Placement> placements;
    QList<AppStoreStyleTile *> shown;
    placements.reserve(end - first);
    shown.reserve(end - first);
    for (qsizetype index = first; index < end; ++index) {
        const QString &key = m_entryKeys.at(index);
        // A missing key gives null, and the tile then comes from the spares.
        AppStoreStyleTile *tile = m_tiles.value(key);
        if (!tile) {
            tile = takeSpareTile();
            // Takes the model's first app with this id, as worked out in syncTiles.
            tile->setApp(m_model->apps().at(m_entries.at(index)));
            m_tiles.insert(key, tile);
        }
        placements.append({index, tile});
        shown.append(tile);
    }
    // Placed before they show, so none flashes at an old place.
    m_rowsLayout->setWidgets(placements);
    for (AppStoreStyleTile *tile : std::as_const(shown))
        tile->show();
    // The tab order is rebuilt only when the set or order of shown tiles changed.
    if (shown != m_shownTiles) {
        // Tab walks the tiles in display order, whichever were made first.
        QWidget *previous = m_search;
        // Each tile first (Return opens its page), then its button.
        for (AppStoreStyleTile *tile : std::as_const(shown)) {
            QWidget::setTabOrder(previous, tile);
            QWidget::setTabOrder(tile, tile->actionButton());
            previous = tile->actionButton();
        }
    }
    m_shownTiles = std::move(shown);
}

void AppsGridView::syncSelection()
{
    const std::optional<AppModel> &selected = m_model->selectedApp();
    // The same app selected again keeps its page, with its busy and error state; the page only
    // takes the new model.
    if (selected && m_detail && m_detail->app().id == selected->id) {
        m_detail->setApp(*selected);
        return;
    }
    if (m_detail) {
        // Removed from the stack at once, while deleteLater defers the delete to the event loop,
        // so any call already on the stack into the page can finish.
        m_pages->removeWidget(m_detail);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (!selected) {
        m_pages->setCurrentWidget(m_panel);
        // Only while visible; otherwise showEvent reports it when the view appears.
        if (isVisible())
            setPanelOnScreen(true);
        // A repaint is needed because the panel's tint is drawn only when no page is open.
        update();
        return;
    }
    // A panel covered by a page counts as off screen for the model.
    setPanelOnScreen(false);
    m_detail = new AppDetailView(*selected, *m_model, m_appState, m_extensions, this);
    m_pages->addWidget(m_detail);
    m_pages->setCurrentWidget(m_detail);
    // The new page takes the keyboard focus, so keys reach it at once.
    m_detail->setFocus();
    fadeIn(m_detail);
    update();
}

void AppsGridView::setPanelOnScreen(bool onScreen)
{
    // An unchanged state returns early, so the model hears each appearance and disappearance once.
    if (m_panelOnScreen == onScreen)
        return;
    m_panelOnScreen = onScreen;
    if (onScreen)
        m_model->panelDidAppear();
    else
        m_model->panelDidDisappear();
}

void AppsGridView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the view while a page is open leaves the panel off screen.
    if (!m_detail)
        setPanelOnScreen(true);
}

void AppsGridView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    setPanelOnScreen(false);
}

bool AppsGridView::eventFilter(QObject *watched, QEvent *event)
{
    // The event still passes on to the default handling after the tiles are placed.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        placeTiles();
    return QWidget::eventFilter(watched, event);
}

void AppsGridView::paintEvent(QPaintEvent *)
{
    // An open page covers the view and paints its own background, so the tint is drawn only for
    // the panel.
    if (m_detail)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = QColor::fromRgbF(0.18f, 0.16f, 0.14f);
    // The hue is fixed; only its opacity comes from the theme.
    fill.setAlphaF(float(ThemeManager::shared().colors().backgroundOpacity));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 16, 16);
}
