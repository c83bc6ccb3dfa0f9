/*
 * Drives one full connection cycle through the real main content view, with the fake backend, the
 * fixture's bridge and the link capture behind it. The apps grid loads a three-app listing, and
 * the Get button fetches an OAuth link and opens it. An incoming oauth link then completes the
 * flow and reloads the list, and Remove on the app's page disconnects the app. Before each step
 * that causes a reload, the test changes the served listing, so the button labels show which
 * listing the views last read.
 */
#include "AppsFixture.h"
#include "SignedInAccount.h"

#include "API/Database/SupabaseService.h"
#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "App/IncomingLinkRouter.h"
#include "App/MainContentView.h"
#include "App/NavigationManager.h"
#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppDetailView.h"
#include "Features/Apps/Views/AppStoreStyleTile.h"
#include "Features/Apps/Views/AppsGridView.h"
#include "Features/Apps/Views/TileActionButton.h"

#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The calendar's id appears in the listing and in both the connect and disconnect routes, so one
// constant keeps them matched.
const QString calendarId = u"app-cal-7"_s;

// Listed out of name order so the grid's sorting shows; only the calendar's connected flag changes
// from step to step.
QList<FixtureApp> listing(bool calendarConnected)
{
    return {{u"app-slack"_s, u"slack"_s, u"Slack"_s, false, {}},
            {calendarId, u"Google Calendar"_s, u"Google Calendar"_s, calendarConnected, {}},
            {u"app-gmail"_s, u"gmail"_s, u"Gmail"_s, true, {}}};
}

} // namespace

// Connect, return and remove, through the apps tab the program shows.
class AppsTabEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QVERIFY(m_account.start());
    }

    void connectReturnAndRemove()
    {
        m_fixture.serveApps(listing(false));
        // The returned app_name is what pending_oauth_app is later expected to hold.
        m_fixture.backend().on("GET", u"/apps/connect/"_s + calendarId,
                               FakeBackend::Reply::json(200, R"({"redirect_url":"https://accounts.example/oauth?state=s1",)"
                                                             R"("connection_id":"conn-1","app_name":"google_calendar"})"));
        m_fixture.backend().on("POST", u"/apps/disconnect/"_s + calendarId,
                               FakeBackend::Reply::json(200, R"({"success":true})"));
        AppState::Services services;
        services.account = &m_account.service();
        // Only the account service is given; starting on the apps tab makes currentScreen() the
        // grid.
        AppState store(services);
        store.setSelectedTab(ContentViewTab::apps);
        NavigationManager navigation;
        IncomingLinkRouter router(navigation, {});

        ActivityTrackingCoordinator tracking;
        MainContentView content(store, m_account.service(), tracking, nullptr, &m_fixture.extensions());
        content.resize(1000, 700);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        auto *grid = qobject_cast<AppsGridView *>(content.currentScreen());
        QVERIFY(grid);

        // Tiles appear, sorted by name.
        QTRY_COMPARE(grid->visibleTiles().size(), 3);
        QStringList names;
        for (const AppStoreStyleTile *tile : grid->visibleTiles())
            names.append(tile->app().displayName());
        QCOMPARE(names, (QStringList{u"Gmail"_s, u"Google Calendar"_s, u"Slack"_s}));
        // The sorted order is Gmail, Google Calendar, Slack, although the listing gives Slack
        // first, so index 1 is the calendar.
        AppStoreStyleTile *calendar = grid->visibleTiles().at(1);
        // The first listing has the calendar unconnected, so its tile offers Get.
        QCOMPARE(calendar->actionButton()->text(), u"Get"_s);

        // "Get" asks for the link and opens it in the browser.
        QTest::mouseClick(calendar->actionButton(), Qt::LeftButton);
        // Waits for the asynchronous connect request and the opened link; exactly one of each is
        // expected.
        QTRY_COMPARE(m_fixture.links.opened.size(), 1);
        QCOMPARE(m_fixture.backend().requestsTo(u"/apps/connect/"_s + calendarId).size(), 1);
        QCOMPARE(m_fixture.links.opened.first(), QUrl(u"https://accounts.example/oauth?state=s1"_s));
        // Opening the link writes the pending key, and the return step below clears it.
        QCOMPARE(QSettings().value(u"pending_oauth_app"_s).toString(), u"google_calendar"_s);
        // After the link opens the tile settles on Get, because only the backend listing can mark
        // the app connected.
        QTRY_COMPARE(calendar->actionButton()->text(), u"Get"_s);

        // The browser returns through the program's link.
        m_fixture.serveApps(listing(true));
        // The /apps request count before the return, so the reload it triggers can be proven
        // afterwards.
        const int requestsBefore = m_fixture.backend().requestsTo(u"/apps"_s).size();
        router.handleURL(QUrl(u"kestrin://oauth?code=abc"_s));
        // Handling the return link clears both pending keys at once, before the event loop has
        // run.
        QVERIFY(!QSettings().contains(u"pending_oauth_app"_s));
        QVERIFY(!QSettings().contains(u"pending_connection_id"_s));
        // The reload is not immediate: after 800 ms the old label is still shown, and Remove must
        // arrive within the next 3 s once the connected listing is fetched.
        QTest::qWait(800);
        QCOMPARE(calendar->actionButton()->text(), u"Get"_s);
        QTRY_COMPARE_WITH_TIMEOUT(calendar->actionButton()->text(), u"Remove"_s, 3000);
        QVERIFY(m_fixture.backend().requestsTo(u"/apps"_s).size() > requestsBefore);

        // On its page, "Remove" ends the connection; the reload shows "Get".
        QTest::mouseClick(calendar, Qt::LeftButton, {}, QPoint(100, 25));
        // The click at (100, 25) lands on the tile body rather than its button and opens the
        // detail page, which the grid exposes.
        AppDetailView *page = grid->detailView();
        QVERIFY(page);
        QCOMPARE(page->app().id, calendarId);
        QCOMPARE(page->actionButton()->text(), u"Remove"_s);
        // Served before the click, so the reload after removal reads a disconnected calendar.
        m_fixture.serveApps(listing(false));
        QTest::mouseClick(page->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(m_fixture.backend().requestsTo(u"/apps/disconnect/"_s + calendarId).size(), 1);
        // The removal must be a POST whose JSON body is an empty object.
        const FakeBackend::Request removal = m_fixture.backend().requestsTo(u"/apps/disconnect/"_s + calendarId).first();
        QCOMPARE(removal.method, QByteArray("POST"));
        QCOMPARE(removal.jsonBody(), QJsonObject());
        QTRY_VERIFY(!page->isDisconnecting());
        // Right after disconnecting ends, the page still shows Remove; Get appears only when the
        // reloaded listing reaches it, within 3 s.
        QCOMPARE(page->actionButton()->text(), u"Remove"_s);
        QTRY_COMPARE_WITH_TIMEOUT(page->actionButton()->text(), u"Get"_s, 3000);
        QVERIFY(!page->isShowingError());
    }

private:
    AppsFixture m_fixture;
    SignedInAccount m_account;
};

QTEST_MAIN(AppsTabEndToEndTests)
#include "AppsTabEndToEndTests.moc"
