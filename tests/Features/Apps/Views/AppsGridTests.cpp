/*
 * Drives the apps grid view end to end against the fixture's fake backend. Each test serves a list
 * of apps, builds a store, shows an AppsGridView and checks what a user would meet: sort order,
 * two-column cells, search, refreshes, failed loads, the detail page and keyboard focus. The
 * helpers in the anonymous namespace read the view through visibleTiles, cellOf and shownAppIds,
 * and scroll it by setting the vertical bar of its child QScrollArea. showGrid returns null unless
 * the window is exposed and the first load ends within five seconds, so every test checks it with
 * QVERIFY first. Lists of 200 apps make the view build tiles only for rows near the viewport and
 * reuse them while scrolling.
 */
#include "../AppsFixture.h"
#include "LogCapture.h"

#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppDetailView.h"
#include "Features/Apps/Views/AppIcon.h"
#include "Features/Apps/Views/AppStoreStyleTile.h"
#include "Features/Apps/Views/AppsGridView.h"
#include "Features/Apps/Views/TileActionButton.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The fourth field marks an app connected, and here only Gmail is. The two Zoom entries differ
// only in case, and id-zoom2 comes before id-zoom1, so the sort's handling of equal names shows.
const QList<FixtureApp> fiveApps{
    {u"id-slack"_s, u"slack"_s, u"Slack"_s, false, {}},
    {u"id-cal"_s, u"Google Calendar"_s, u"Google Calendar"_s, false, {}},
    {u"id-gmail"_s, u"gmail"_s, u"Gmail"_s, true, {}},
    {u"id-zoom2"_s, u"zoom"_s, u"zoom"_s, false, {}},
    {u"id-zoom1"_s, u"Zoom"_s, u"Zoom"_s, false, {}},
};

// Display names in the order visibleTiles returns them, which the tests treat as display order.
QStringList shownNames(const AppsGridView &view)
{
    QStringList names;
    for (const AppStoreStyleTile *tile : view.visibleTiles())
        names.append(tile->app().displayName());
    return names;
}

// "Agent 000" to "Agent 199": the display order is the numbers' order.
QList<FixtureApp> manyApps(int count)
{
    QList<FixtureApp> apps;
    for (int i = 0; i < count; ++i) {
        // Pads to three digits, e.g. 7 becomes "007". Sorting the names as text then matches
        // sorting the numbers.
        const QString number = QString::number(i).rightJustified(3, u'0');
        apps.append({u"id-"_s + number, u"agent"_s + number, u"Agent "_s + number, false, {}});
    }
    return apps;
}

// Every tile under the view, including the ones that visibleTiles leaves out; the long-list tests
// compare the two to bound how many tiles exist.
QList<AppStoreStyleTile *> allTiles(const AppsGridView &view)
{
    return view.findChildren<AppStoreStyleTile *>();
}

// Scrolls by setting the value of the first QScrollArea found under the view; scrollBar below
// reads that same bar.
void scrollTo(AppsGridView &view, int value)
{
    view.findChild<QScrollArea *>()->verticalScrollBar()->setValue(value);
}

QScrollBar *scrollBar(const AppsGridView &view)
{
    return view.findChild<QScrollArea *>()->verticalScrollBar();
}

// Returns null when no visible tile holds the id, including a tile that is scrolled away, so
// callers check the result before using it.
AppStoreStyleTile *tileFor(const AppsGridView &view, const QString &id)
{
    for (AppStoreStyleTile *tile : view.visibleTiles()) {
        if (tile->app().id == id)
            return tile;
    }
    return nullptr;
}

} // namespace

class AppsGridTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fixture starts once for the whole run; if it cannot, every test fails here.
    void initTestCase() { QVERIFY(m_fixture.start()); }
    // Qt Test calls this before each test function and before each data row.
    void init() { m_fixture.reset(); }

    void tilesAppearSortedInTwoColumns();
    void searchFiltersByNameDescriptionOrCategory_data();
    void searchFiltersByNameDescriptionOrCategory();
    void refreshKeepsNamesAndIconsButFollowsTheConnection();
    void vanishedSelectedAppClosesItsPage();
    void connectionNotificationsReloadOneSecondLater_data();
    void connectionNotificationsReloadOneSecondLater();
    void refreshRunsOnlyWhileTheGridShows();
    void failedReloadKeepsTilesAndPage();
    void failedFirstLoadOffersToTryAgain();
    void failedFirstLoadGivesWayToTheNextRefresh();
    void longListMakesTilesOnlyForTheRowsInView();
    void searchAndConnectReachTilesScrolledIntoView();
    void busyTileKeepsItsAppWhileScrolledAway();
    void tabWalksTheTilesInDisplayOrder();
    void keyboardReachesAndOpensEveryTile_data();
    void keyboardReachesAndOpensEveryTile();

private:
    // A grid on screen whose first load has ended.
    std::unique_ptr<AppsGridView> showGrid(AppState &store)
    {
        // A fixed 1000 by 700 size keeps the columns and the number of rows in view the same on
        // every run.
        auto view = std::make_unique<AppsGridView>(&store, m_fixture.extensions());
        view->resize(1000, 700);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        // A failed first load also ends loading, so the failure tests still get a view and can
        // inspect its failed page.
        if (!QTest::qWaitFor([&] { return !view->model().isLoading(); }, 5000))
            return nullptr;
        return view;
    }

    // Counts the /apps requests the fake backend has recorded; tests compare counts before and
    // after an action to tell whether a reload ran.
    int appRequests() { return m_fixture.backend().requestsTo(u"/apps"_s).size(); }

    AppsFixture m_fixture;
};

void AppsGridTests::tilesAppearSortedInTwoColumns()
{
    m_fixture.serveApps(fiveApps, 200);
    auto store = m_fixture.makeStore();
    // Built by hand rather than through showGrid, so the loading page can be checked before the
    // first list arrives.
    AppsGridView view(store.get(), m_fixture.extensions());
    view.resize(1000, 700);
    view.show();
    // Loading until the first list arrives.
    QCOMPARE(view.findChild<QStackedWidget *>()->currentWidget()->objectName(), u"appsLoadingView"_s);
    QTRY_VERIFY(!view.model().isLoading());

    // Lower-cased display names; "zoom" and "Zoom" keep the backend's order.
    QCOMPARE(shownNames(view), (QStringList{u"Gmail"_s, u"Google Calendar"_s, u"Slack"_s, u"zoom"_s, u"Zoom"_s}));
    // Lowercased, "zoom" and "Zoom" are equal, so id-zoom2 stays ahead because it comes first in
    // fiveApps.
    QCOMPARE(view.visibleTiles().at(3)->app().id, u"id-zoom2"_s);
    QList<QPair<int, int>> cells;
    for (AppStoreStyleTile *tile : view.visibleTiles())
        cells.append(view.cellOf(tile));
    // Five apps: three rows, the fifth alone at the left.
    QCOMPARE(cells, (QList<QPair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}));
    const QList<AppStoreStyleTile *> tiles = view.visibleTiles();
    // QTRY waits for layout to settle after events run; then the row tops must match, the widths
    // equal, the third tile sit below, and the fifth share the first tile's left edge.
    QTRY_VERIFY(tiles.at(0)->geometry().top() == tiles.at(1)->geometry().top());
    QVERIFY(tiles.at(0)->geometry().right() < tiles.at(1)->geometry().left());
    QCOMPARE(tiles.at(0)->width(), tiles.at(1)->width());
    QVERIFY(tiles.at(2)->geometry().top() > tiles.at(0)->geometry().bottom());
    QCOMPARE(tiles.at(4)->geometry().left(), tiles.at(0)->geometry().left());
    QVERIFY(tiles.at(4)->geometry().top() > tiles.at(2)->geometry().bottom());
    // Gmail is the only connected app, so its button reads Remove; Google Calendar is not
    // connected and reads Get.
    QCOMPARE(view.visibleTiles().at(0)->actionButton()->text(), u"Remove"_s);
    QCOMPARE(view.visibleTiles().at(1)->actionButton()->text(), u"Get"_s);
}

void AppsGridTests::searchFiltersByNameDescriptionOrCategory_data()
{
    // Each row types the search text and lists the display names that should remain, in display
    // order.
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    const QStringList all{u"Gmail"_s, u"Google Calendar"_s, u"Slack"_s, u"zoom"_s, u"Zoom"_s};
    QTest::newRow("description") << u"google cal"_s << QStringList{u"Google Calendar"_s};
    QTest::newRow("name, any case") << u"GMAIL"_s << QStringList{u"Gmail"_s};
    QTest::newRow("category") << u"integrations"_s << all;
    // A single space still shows all five, so blank text acts as no filter.
    QTest::newRow("a blank") << u" "_s << all;
    // Only Google Calendar remains, though no display name contains an underscore.
    QTest::newRow("machine name") << u"google_"_s << QStringList{u"Google Calendar"_s};
    QTest::newRow("no match") << u"xyz"_s << QStringList{};
    QTest::newRow("cleared") << QString() << all;
}

void AppsGridTests::searchFiltersByNameDescriptionOrCategory()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    m_fixture.serveApps(fiveApps);
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);

    // Typing and clearing "zz" first means each row starts from a filter that was applied and then
    // removed, so the "cleared" row checks a real reset.
    QTest::keyClicks(view->searchField(), u"zz"_s);
    view->searchField()->clear();
    QTest::keyClicks(view->searchField(), search);

    QCOMPARE(shownNames(*view), shown);
    for (AppStoreStyleTile *tile : view->visibleTiles())
        QVERIFY(tile->isVisible());
}

void AppsGridTests::refreshKeepsNamesAndIconsButFollowsTheConnection()
{
    // An 8 by 8 red image encoded as PNG in memory gives the fake backend a real icon that the
    // tile can decode and show.
    QImage png(8, 8, QImage::Format_ARGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    FakeBackend::Reply icon;
    icon.headers = {{"Content-Type", "image/png"}};
    icon.body = pngBytes;
    m_fixture.backend().on("GET", u"/icons/gmail.png"_s, icon);
    // Both paths get the same reply; the test later checks that the new one is never requested.
    m_fixture.backend().on("GET", u"/icons/gmail-new.png"_s, icon);

    m_fixture.serveApps({{u"id-gmail"_s, u"gmail"_s, u"Gmail"_s, false, u"/icons/gmail.png"_s},
                         {u"id-slack"_s, u"slack"_s, u"Slack"_s, false, {}}});
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    AppStoreStyleTile *gmail = tileFor(*view, u"id-gmail"_s);
    QVERIFY(gmail);
    QTRY_VERIFY(gmail->findChild<AppIcon *>() && gmail->findChild<AppIcon *>()->hasImage());

    // The second list renames Gmail, marks it connected and points it at a new icon path.
    m_fixture.serveApps({{u"id-gmail"_s, u"gmail"_s, u"GMail Pro"_s, true, u"/icons/gmail-new.png"_s},
                         {u"id-slack"_s, u"slack"_s, u"Slack"_s, false, {}}});
    view->model().loadApps(true);
    // The button turning to Remove shows that the refresh has reached this tile.
    QTRY_COMPARE(gmail->actionButton()->text(), u"Remove"_s);

    // After the refresh the tile is the same object. Its name, description and icon URL stay from
    // the first load, and only the connection follows the new list.
    QCOMPARE(tileFor(*view, u"id-gmail"_s), gmail);
    QCOMPARE(gmail->app().displayName(), u"Gmail"_s);
    QCOMPARE(gmail->app().description, u"Connect your Gmail account"_s);
    // The tile draws its texts; a screen reader reads them from the tile.
    QCOMPARE(gmail->accessibleName(), u"Gmail"_s);
    QCOMPARE(gmail->accessibleDescription(), u"Connect your Gmail account"_s);
    // The stored icon URL is resolved against the server's base URL, and only the first icon was
    // ever fetched.
    QCOMPARE(gmail->app().iconUrl, std::optional<QString>(m_fixture.server().baseUrl() + u"/icons/gmail.png"_s));
    QCOMPARE(m_fixture.backend().requestsTo(u"/icons/gmail.png"_s).size(), 1);
    QVERIFY(m_fixture.backend().requestsTo(u"/icons/gmail-new.png"_s).isEmpty());
}

void AppsGridTests::vanishedSelectedAppClosesItsPage()
{
    m_fixture.serveApps(fiveApps);
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);

    // The point (80, 20) is on the tile body, away from its action button, so the click opens the
    // page instead of connecting.
    QTest::mouseClick(tileFor(*view, u"id-slack"_s), Qt::LeftButton, {}, QPoint(80, 20));
    QVERIFY(view->detailView());
    QCOMPARE(view->detailView()->app().id, u"id-slack"_s);

    // A refresh that still lists it hands the page the fresh model.
    QList<FixtureApp> connected = fiveApps;
    connected[0].connected = true;
    m_fixture.serveApps(connected);
    view->model().loadApps(true);
    QTRY_VERIFY(view->detailView() && view->detailView()->app().isConnected);
    QCOMPARE(view->detailView()->actionButton()->text(), u"Remove"_s);

    // mid(1) drops Slack, the app whose page is open, so the page must close and four tiles
    // remain.
    m_fixture.serveApps(fiveApps.mid(1));
    view->model().loadApps(true);
    QTRY_VERIFY(!view->detailView());
    QCOMPARE(view->visibleTiles().size(), 4);
}

void AppsGridTests::connectionNotificationsReloadOneSecondLater_data()
{
    QTest::addColumn<QString>("notification");
    QTest::newRow("app connection changed") << NotificationNames::appConnectionChanged;
    QTest::newRow("refresh apps list") << NotificationNames::refreshAppsList;
}

void AppsGridTests::connectionNotificationsReloadOneSecondLater()
{
    QFETCH(QString, notification);
    m_fixture.serveApps(fiveApps);
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    const int before = appRequests();

    QElapsedTimer clock;
    clock.start();
    // The post names another sender under the object key; the reload follows all the same.
    NotificationCenter::defaultCenter().post(notification, nullptr,
                                             {{NotificationNames::objectKey, u"someone_else"_s}});
    // At 850 ms no reload has gone out. Exactly one follows within two more seconds, and never
    // sooner than one second after the post.
    QTest::qWait(850);
    QCOMPARE(appRequests(), before);
    QTRY_COMPARE_WITH_TIMEOUT(appRequests(), before + 1, 2000);
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
}

void AppsGridTests::refreshRunsOnlyWhileTheGridShows()
{
    // Shortens the periodic refresh through the environment, so that several reloads fall within
    // QTRY's timeout.
    ScopedEnv interval("AGENT_STORE_REFRESH_INTERVAL", "0.15");
    m_fixture.serveApps(fiveApps);
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    const int start = appRequests();
    QTRY_VERIFY(appRequests() >= start + 2);

    // The detail page in place of the grid stops the refresh.
    QTest::mouseClick(view->visibleTiles().first(), Qt::LeftButton, {}, QPoint(80, 20));
    QVERIFY(view->detailView());
    // The first wait lets a request that is already under way land before counting; the second
    // wait must then add none.
    QTest::qWait(200);
    const int duringPage = appRequests();
    QTest::qWait(500);
    QCOMPARE(appRequests(), duringPage);

    QTest::mouseClick(view->detailView()->findChild<QPushButton *>(u"appDetailBackButton"_s), Qt::LeftButton);
    QVERIFY(!view->detailView());
    QTRY_VERIFY(appRequests() >= duringPage + 2);

    // Leaving the tab (the grid is dropped) stops it too.
    view.reset();
    QTest::qWait(200);
    const int afterTab = appRequests();
    QTest::qWait(500);
    QCOMPARE(appRequests(), afterTab);
}

void AppsGridTests::failedReloadKeepsTilesAndPage()
{
    m_fixture.serveApps(fiveApps);
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    QTest::mouseClick(tileFor(*view, u"id-gmail"_s), Qt::LeftButton, {}, QPoint(80, 20));
    QVERIFY(view->detailView());

    // From here on /apps answers 500, and the log capture is in scope while the failing reload
    // runs.
    m_fixture.backend().on("GET", u"/apps"_s, FakeBackend::Reply::json(500, R"({"error":"down"})"));
    const int before = appRequests();
    LogCapture log;
    view->model().loadApps(true);
    // Waits until the request has gone out and loading has ended; the short wait after it lets the
    // failure handling finish before the checks.
    QTRY_VERIFY(appRequests() > before && !view->model().isLoading());
    QTest::qWait(50);

    QVERIFY(view->detailView());
    QCOMPARE(view->detailView()->app().id, u"id-gmail"_s);
    QCOMPARE(view->model().apps().size(), 5);
    QCOMPARE(view->visibleTiles().size(), 5);
    // A failed reload with apps already listed keeps the page, the model and all five tiles, and
    // does not set loadFailed.
    QVERIFY(!view->model().loadFailed());
}

void AppsGridTests::failedFirstLoadOffersToTryAgain()
{
    m_fixture.backend().on("GET", u"/apps"_s, FakeBackend::Reply::json(500, R"({"error":"down"})"));
    LogCapture log;
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    auto *content = view->findChild<QStackedWidget *>();
    // With a failed first load the stacked content shows the failed page and its fixed message.
    QCOMPARE(content->currentWidget()->objectName(), u"appsFailedView"_s);
    QCOMPARE(view->findChild<QLabel *>(u"appsFailedMessage"_s)->text(), u"The apps could not be loaded."_s);

    m_fixture.serveApps(fiveApps, 100);
    QTest::mouseClick(view->findChild<QPushButton *>(u"appsRetryButton"_s), Qt::LeftButton);
    // Just after the click the loading page is current, before the grid replaces it.
    QCOMPARE(content->currentWidget()->objectName(), u"appsLoadingView"_s);
    QTRY_COMPARE(content->currentWidget()->objectName(), u"appsGridScrollArea"_s);
    QCOMPARE(view->visibleTiles().size(), 5);
}

void AppsGridTests::failedFirstLoadGivesWayToTheNextRefresh()
{
    // There is no retry click here: the shortened periodic refresh loads the list that is served
    // next and swaps the failed page for the grid.
    ScopedEnv interval("AGENT_STORE_REFRESH_INTERVAL", "0.2");
    m_fixture.backend().on("GET", u"/apps"_s, FakeBackend::Reply::json(500, R"({"error":"down"})"));
    LogCapture log;
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    auto *content = view->findChild<QStackedWidget *>();
    QCOMPARE(content->currentWidget()->objectName(), u"appsFailedView"_s);

    m_fixture.serveApps(fiveApps);
    QTRY_COMPARE(content->currentWidget()->objectName(), u"appsGridScrollArea"_s);
    QCOMPARE(view->visibleTiles().size(), 5);
}

void AppsGridTests::longListMakesTilesOnlyForTheRowsInView()
{
    // 200 apps give 100 rows of two.
    m_fixture.serveApps(manyApps(200));
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    QCOMPARE(view->shownAppIds().size(), 200);
    QTRY_VERIFY(scrollBar(*view)->maximum() > 0);

    // The rows on screen and a margin: far fewer tiles than apps, the first
    // ones in order, each in its own cell.
    const QList<AppStoreStyleTile *> top = view->visibleTiles();
    // Ten to forty tiles cover the rows in view plus a margin, far fewer than 200.
    QVERIFY2(top.size() >= 10 && top.size() <= 40, qPrintable(QString::number(top.size())));
    for (qsizetype index = 0; index < top.size(); ++index) {
        QCOMPARE(top.at(index)->app().id, view->shownAppIds().at(index));
        // Tile i sits in row i/2, column i%2; for example tile 5 is at (2, 1).
        QCOMPARE(view->cellOf(top.at(index)), qMakePair(int(index / 2), int(index % 2)));
        QVERIFY(top.at(index)->isVisible());
    }
    // Away from the top the margin above has its rows too, and no more.
    const qsizetype most = allTiles(*view).size() + 2 * (AppsGridView::marginRows + 1);

    // At the end the last apps have tiles, handed over from the top rows.
    scrollTo(*view, scrollBar(*view)->maximum());
    const QList<AppStoreStyleTile *> bottom = view->visibleTiles();
    QCOMPARE(bottom.last()->app().id, u"id-199"_s);
    QCOMPARE(bottom.last()->app().displayName(), u"Agent 199"_s);
    // App 199 is at index 199, which is row 99, column 1.
    QCOMPARE(view->cellOf(bottom.last()), qMakePair(99, 1));
    // The viewport in content coordinates starts at the scroll value; the last tile must lie
    // wholly inside it.
    const QRect viewport(QPoint(0, scrollBar(*view)->value()),
                         view->findChild<QScrollArea *>()->viewport()->size());
    QVERIFY(viewport.contains(bottom.last()->geometry()));
    QVERIFY(allTiles(*view).size() <= most);
    // Kept tiles outside visibleTiles are hidden, and every tile it lists is shown.
    for (AppStoreStyleTile *tile : allTiles(*view))
        QCOMPARE(tile->isVisible(), bottom.contains(tile));

    // Scrolling step by step never leaves a row in view without its tiles.
    for (int value = scrollBar(*view)->maximum(); value >= 0; value -= 37) {
        scrollTo(*view, value);
        const auto [first, last] = std::pair{view->visibleTiles().first(), view->visibleTiles().last()};
        QVERIFY(first->geometry().top() <= std::max(value, 20));
        QVERIFY(last->geometry().bottom() >= value + view->findChild<QScrollArea *>()->viewport()->height() - 100);
    }
    QVERIFY(allTiles(*view).size() <= most);
}

void AppsGridTests::searchAndConnectReachTilesScrolledIntoView()
{
    m_fixture.serveApps(manyApps(200));
    // The connect call for id-187 answers with a redirect URL that the test expects to be opened.
    m_fixture.backend().on("GET", u"/apps/connect/id-187"_s,
                           FakeBackend::Reply::json(200, R"({"redirect_url":"https://auth.example/187","app_name":"x"})"));
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);

    // "Agent 18" matches Agent 180 to 189 only, because "Agent 018" does not contain it.
    QTest::keyClicks(view->searchField(), u"Agent 18"_s);
    QCOMPARE(view->shownAppIds().size(), 10);
    QCOMPARE(shownNames(*view).first(), u"Agent 180"_s);
    QCOMPARE(shownNames(*view).last(), u"Agent 189"_s);
    view->searchField()->clear();
    QCOMPARE(view->shownAppIds().size(), 200);
    QCOMPARE(view->visibleTiles().first()->app().id, u"id-000"_s);

    QTRY_VERIFY(scrollBar(*view)->maximum() > 0);
    // id-187 is in row 93, so at the bottom its tile is in view.
    scrollTo(*view, scrollBar(*view)->maximum());
    AppStoreStyleTile *tile = tileFor(*view, u"id-187"_s);
    QVERIFY(tile);
    QCOMPARE(tile->actionButton()->text(), u"Get"_s);
    QTest::mouseClick(tile->actionButton(), Qt::LeftButton);
    // links.opened records each URL the app asked to open; the click must open exactly one.
    QTRY_COMPARE(m_fixture.links.opened.size(), 1);
    QCOMPARE(m_fixture.backend().requestsTo(u"/apps/connect/id-187"_s).size(), 1);
    QCOMPARE(m_fixture.links.opened.first(), QUrl(u"https://auth.example/187"_s));

    // A click elsewhere on it opens that app's page.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(80, 20));
    QVERIFY(view->detailView());
    QCOMPARE(view->detailView()->app().id, u"id-187"_s);
}

void AppsGridTests::busyTileKeepsItsAppWhileScrolledAway()
{
    m_fixture.serveApps(manyApps(200));
    FakeBackend::Reply slow = FakeBackend::Reply::json(200, R"({"redirect_url":"https://auth.example/1","app_name":"x"})");
    // A 600 ms delay keeps the tile connecting while the test scrolls away and back.
    slow.delayMs = 600;
    m_fixture.backend().on("GET", u"/apps/connect/id-001"_s, slow);
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    QTRY_VERIFY(scrollBar(*view)->maximum() > 0);

    AppStoreStyleTile *busy = tileFor(*view, u"id-001"_s);
    QTest::mouseClick(busy->actionButton(), Qt::LeftButton);
    QVERIFY(busy->isConnecting());
    // Scrolling to the bottom moves tiles from the top rows to the rows now in view; the busy tile
    // instead keeps its app and is only left out of visibleTiles.
    scrollTo(*view, scrollBar(*view)->maximum());
    QVERIFY(!view->visibleTiles().contains(busy));
    QCOMPARE(busy->app().id, u"id-001"_s);
    QVERIFY(busy->isConnecting());

    scrollTo(*view, 0);
    // Back at the top the same tile object serves id-001. When the reply lands it stops connecting
    // and reads Get, since the app is still not connected.
    QCOMPARE(tileFor(*view, u"id-001"_s), busy);
    QTRY_VERIFY(!busy->isConnecting());
    QCOMPARE(busy->actionButton()->text(), u"Get"_s);
}

void AppsGridTests::tabWalksTheTilesInDisplayOrder()
{
    m_fixture.serveApps(manyApps(200));
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    QTRY_VERIFY(scrollBar(*view)->maximum() > 0);
    // Down and back: the tiles at the top now are others than at first.
    scrollTo(*view, scrollBar(*view)->maximum() / 2);
    scrollTo(*view, 0);

    QList<QWidget *> buttons;
    for (AppStoreStyleTile *tile : view->visibleTiles())
        buttons.append(tile->actionButton());
    QList<QWidget *> chain;
    // Follows the focus chain from the search field and keeps only tile buttons. It stops once as
    // many are found as there are visible tiles, or when the chain wraps back to the field.
    for (QWidget *widget = view->searchField()->nextInFocusChain(); chain.size() < buttons.size()
         && widget != view->searchField(); widget = widget->nextInFocusChain()) {
        if (buttons.contains(widget))
            chain.append(widget);
    }
    QCOMPARE(chain, buttons);
}

// From the search field, by keys alone: Tab stops on each tile (kept in
// view) and then on its button, Shift+Tab goes back, and Return or Space on
// a tile opens its app's page. `expected` is "tile N", "button N" or
// "page N" for the Nth app in display order.
void AppsGridTests::keyboardReachesAndOpensEveryTile_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("expected");
    // Builds a list of count Tab key codes; rows append Backtab, Return or Space to it.
    const auto tabs = [](int count) { return QList<int>(count, Qt::Key_Tab); };
    QTest::newRow("Tab: the first tile") << tabs(1) << u"tile 0"_s;
    QTest::newRow("Tab again: its button") << tabs(2) << u"button 0"_s;
    QTest::newRow("and the next tile") << tabs(3) << u"tile 1"_s;
    QTest::newRow("Shift+Tab: back to the button") << (tabs(3) << Qt::Key_Backtab) << u"button 0"_s;
    QTest::newRow("Return opens the tile's page") << (tabs(3) << Qt::Key_Return) << u"page 1"_s;
    QTest::newRow("Space opens it too") << (tabs(1) << Qt::Key_Space) << u"page 0"_s;
    // Each tile takes two stops, the tile and then its button, so 81 Tabs land on tile 40, well
    // below the first screen.
    QTest::newRow("a tile far down") << tabs(2 * 40 + 1) << u"tile 40"_s;
    QTest::newRow("opens from far down") << (tabs(2 * 40 + 1) << Qt::Key_Return) << u"page 40"_s;
}

void AppsGridTests::keyboardReachesAndOpensEveryTile()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, expected);
    m_fixture.serveApps(manyApps(200));
    auto store = m_fixture.makeStore();
    auto view = showGrid(*store);
    QVERIFY(view);
    // Keys need an active window, which being exposed does not ensure.
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    view->searchField()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->searchField()->hasFocus());
    for (const int key : std::as_const(keys)) {
        // Each key goes to whatever holds focus at that moment, as from a real keyboard.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        // Backtab is sent with Shift held, which is how Shift+Tab arrives.
        QTest::keyClick(focused, Qt::Key(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    }

    const QStringList parts = expected.split(u' ');
    // Maps the number to an id, e.g. "tile 40" gives id-040.
    const QString id = u"id-"_s + parts.at(1).rightJustified(3, u'0');
    // A page is checked through the model's selected app; no tile may be selected for the other
    // cases.
    if (parts.at(0) == u"page"_s) {
        QTRY_VERIFY(view->model().selectedApp());
        QCOMPARE(view->model().selectedApp()->id, id);
        return;
    }
    QVERIFY(!view->model().selectedApp());
    AppStoreStyleTile *tile = tileFor(*view, id);
    QVERIFY2(tile, qPrintable(id));
    QWidget *wanted = parts.at(0) == u"tile"_s ? static_cast<QWidget *>(tile) : tile->actionButton();
    QCOMPARE(QApplication::focusWidget(), wanted);
    // In view, inside the grid's scroller.
    QScrollArea *scroller = view->findChild<QScrollArea *>();
    // The focused widget's rectangle in viewport coordinates; it is inside the viewport rect only
    // when it has been scrolled into view.
    const QRect shown(wanted->mapTo(scroller->viewport(), QPoint()), wanted->size());
    QVERIFY2(scroller->viewport()->rect().contains(shown), qPrintable(QString::number(shown.top())));
}

QTEST_MAIN(AppsGridTests)
#include "AppsGridTests.moc"
