/*
 * Tests the two places where an app is connected or removed, the grid tile and the detail page,
 * against the fake backend, the fixture's bridge and its link capture. Each test starts from
 * m_fixture.reset() and a new AppsGridModel. makeTile and makePage pass one app through
 * updateAppModels, so the widget shows the model the grid stores. The tests check button labels
 * and states, requests sent, the two pending settings keys, connection notifications and logged
 * errors. They also cover the page's install, download, API key and preview sections. The tile and
 * page tests share one set of rows, which shows both follow the same rule for the browser app and
 * the extension.
 */
#include "../AppsFixture.h"
#include "LogCapture.h"

#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppDetailView.h"
#include "Features/Apps/Views/AppStoreStyleTile.h"
#include "Features/Apps/Views/TileActionButton.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets a FakeBackend::Reply be a QTest data column.
Q_DECLARE_METATYPE(FakeBackend::Reply)

namespace {

// The name doubles as the display name, and the icon is left out.
AppItem item(const QString &id, const QString &name, bool connected)
{
    return AppItem(id, name, name, connected, std::nullopt);
}

// A 200 reply with only a link and an app_name; it carries no connection_id, and the start tests
// expect pending_connection_id to stay unset.
FakeBackend::Reply linkReply(const QString &link)
{
    const QJsonObject body{{u"redirect_url"_s, link}, {u"app_name"_s, u"x"_s}};
    return FakeBackend::Reply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

FakeBackend::Reply removalReply(bool success)
{
    // The reply is 200 either way; success false is what a declined removal looks like, as opposed
    // to a failed request.
    return FakeBackend::Reply::json(200, success ? R"({"success":true})" : R"({"success":false})");
}

// Records the app-connection notifications posted while it lives.
class ConnectionPosts
{
public:
    ConnectionPosts()
    {
        // m_context is passed as the observer's context; objects collects each post's objectKey in
        // order.
        m_connection = NotificationCenter::defaultCenter().addObserver(
            NotificationNames::appConnectionChanged, &m_context,
            [this](const NotificationCenter::Notification &note) {
                objects.append(note.userInfo.value(NotificationNames::objectKey).toString());
            });
    }
    QStringList objects;

private:
    QObject m_context;
    QMetaObject::Connection m_connection;
};

} // namespace

class AppConnectionViewsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Started once for the whole class; what it prepares is reset before each test.
    void initTestCase() { QVERIFY(m_fixture.start()); }
    // Clears the previous test's settings, requests, links, Downloads and bridge, and replaces the
    // grid model.
    void init()
    {
        m_fixture.reset();
        m_grid = std::make_unique<AppsGridModel>(nullptr);
    }
    // Destroying the grid also ends every appsChanged connection made to tiles.
    void cleanup() { m_grid.reset(); }

    void tileButtonFollowsAppAndExtension_data();
    void tileButtonFollowsAppAndExtension();
    void tileStartsAConnection_data();
    void tileStartsAConnection();
    void laterStartNamesThePendingApp();
    void tileRemovesAConnection_data();
    void tileRemovesAConnection();
    void tileClickOpensThePage();

    void pageButtonFollowsAppAndExtension_data();
    void pageButtonFollowsAppAndExtension();
    void pageStaysBusyThreeSecondsAfterOpening();
    void pageReportsFailedStarts_data();
    void pageReportsFailedStarts();
    void pageRemovalAndThePendingKeys_data();
    void pageRemovalAndThePendingKeys();
    void browserPageShowsInstallStepsAndScrollsToThem();
    void downloadCopiesThenRevealsOrReports();
    void apiKeyEntryDiscardsTheKey();
    void previewPicturesAreLocalAndShared();
    void storeSymbolsAreDrawn_data();
    void storeSymbolsAreDrawn();

private:
    // The tile shows the grid's stored model rather than the raw item and reads it again on every
    // appsChanged, so it follows reloads; the caller owns the tile unless a parent is given.
    AppStoreStyleTile *makeTile(const AppItem &app, QWidget *parent = nullptr)
    {
        m_grid->updateAppModels({app});
        auto *tile = new AppStoreStyleTile(*m_grid, nullptr, m_fixture.extensions(), parent);
        tile->setApp(m_grid->apps().first());
        // The tile is the context object, so the connection ends when the tile is deleted.
        connect(m_grid.get(), &AppsGridModel::appsChanged, tile, [this, tile] { tile->setApp(m_grid->apps().first()); });
        tile->resize(460, 62);
        return tile;
    }

    // Returns nullptr when the window is never exposed; each caller QVERIFYs the result before
    // using it.
    std::unique_ptr<AppDetailView> makePage(const AppModel &app)
    {
        auto page = std::make_unique<AppDetailView>(app, *m_grid, nullptr, m_fixture.extensions());
        page->resize(1000, 700);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return nullptr;
        return page;
    }

    // Goes through the grid so the page gets the converted model, with its derived name and
    // description.
    std::unique_ptr<AppDetailView> makePage(const AppItem &app)
    {
        m_grid->updateAppModels({app});
        return makePage(m_grid->apps().first());
    }

    // Empty when no alert exists or it is hidden, so callers can compare against the exact
    // message.
    static QString errorText(const AppDetailView &page)
    {
        const auto *box = page.findChild<QMessageBox *>(u"appDetailErrorAlert"_s);
        return box && box->isVisible() ? box->text() : QString();
    }

    AppsFixture m_fixture;
    std::unique_ptr<AppsGridModel> m_grid;
};

// The browser app, in any case, follows the extension instead of its connected flag: without the
// extension it offers Get even when connected, and with the extension it shows a disabled Remove;
// any other name, browsers included, follows connected and ignores the extension.
void AppConnectionViewsTests::tileButtonFollowsAppAndExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("extension");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("app, not connected") << u"gmail"_s << false << false << u"Get"_s << true;
    QTest::newRow("app, connected") << u"gmail"_s << true << false << u"Remove"_s << true;
    QTest::newRow("app ignores the extension") << u"gmail"_s << false << true << u"Get"_s << true;
    QTest::newRow("Browser, no extension") << u"Browser"_s << false << false << u"Get"_s << true;
    QTest::newRow("BROWSER connected, no extension") << u"BROWSER"_s << true << false << u"Get"_s << true;
    QTest::newRow("browser, extension on") << u"browser"_s << false << true << u"Remove"_s << false;
    QTest::newRow("browsers is an app") << u"browsers"_s << true << true << u"Remove"_s << true;
}

void AppConnectionViewsTests::tileButtonFollowsAppAndExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, connected);
    QFETCH(bool, extension);
    QFETCH(QString, label);
    QFETCH(bool, enabled);

    std::unique_ptr<AppStoreStyleTile> tile(makeTile(item(u"id-1"_s, name, connected)));
    if (extension) {
        // One poll of the bridge; success means a 204 reply.
        QVERIFY(m_fixture.connectExtension());
        // The tile follows the bridge at once, not at its next redraw.
        QTRY_COMPARE(tile->actionButton()->text(), label);
    }
    QCOMPARE(tile->actionButton()->text(), label);
    QCOMPARE(tile->actionButton()->isEnabled(), enabled);

    QTest::mouseClick(tile->actionButton(), Qt::LeftButton);
    // What the click started ends here, not in the next test's log.
    QTRY_VERIFY(!tile->isConnecting() && !tile->isDisconnecting());
    // The disabled Remove shown for the browser app sends nothing to the backend.
    if (!enabled)
        QVERIFY(m_fixture.backend().requests().isEmpty());
}

// Of these rows only the https link with a host is opened and recorded; a refused link leaves the
// earlier pending app and logs nothing, while a failed request or a missing browser logs exactly
// one error starting with the given text.
void AppConnectionViewsTests::tileStartsAConnection_data()
{
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<bool>("browserAvailable");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("errorLine");

    QTest::newRow("https link") << linkReply(u"https://auth.example/oauth?state=1"_s) << true << true << QString();
    QTest::newRow("request fails") << FakeBackend::Reply::json(500, R"({"error":"x"})") << true << false
                                   << u"Failed to get connection link: "_s;
    QTest::newRow("javascript link") << linkReply(u"javascript:alert(1)"_s) << true << false << QString();
    QTest::newRow("file link") << linkReply(u"file:///etc/passwd"_s) << true << false << QString();
    QTest::newRow("no host") << linkReply(u"https:///path"_s) << true << false << QString();
    QTest::newRow("empty") << linkReply(QString()) << true << false << QString();
    QTest::newRow("no browser") << linkReply(u"https://auth.example/oauth"_s) << false << false
                                << u"Failed to initiate connection: No browser could open the connection link"_s;
}

void AppConnectionViewsTests::tileStartsAConnection()
{
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(bool, browserAvailable);
    QFETCH(bool, recorded);
    QFETCH(QString, errorLine);

    // An earlier pending value shows whether this click overwrote it.
    QSettings().setValue(u"pending_oauth_app"_s, u"earlier_app"_s);
    m_fixture.backend().on("GET", u"/apps/connect/id-cal"_s, reply);
    // Without an https handler the link cannot be opened; the handler is put back once the attempt
    // ends, so later tests use the link capture again.
    if (!browserAvailable)
        QDesktopServices::unsetUrlHandler(u"https"_s);
    LogCapture log;
    std::unique_ptr<AppStoreStyleTile> tile(makeTile(item(u"id-cal"_s, u"Google Calendar"_s, false)));

    QTest::mouseClick(tile->actionButton(), Qt::LeftButton);
    // The busy state is set by the click itself, before any reply arrives.
    QVERIFY(tile->isConnecting());
    QCOMPARE(tile->actionButton()->look(), TileActionButton::Look::busy);
    QVERIFY(!tile->actionButton()->isEnabled());
    QTRY_VERIFY(!tile->isConnecting());
    if (!browserAvailable)
        QDesktopServices::setUrlHandler(u"https"_s, &m_fixture.links, "openUrl");

    // After any attempt the tile shows Get again, because opening the link does not mark the app
    // connected.
    QCOMPARE(tile->actionButton()->text(), u"Get"_s);
    // A successful start stores the model's derived name, not its display name.
    QCOMPARE(m_fixture.pendingApp(), std::optional<QString>(recorded ? u"google_calendar"_s : u"earlier_app"_s));
    QCOMPARE(m_fixture.links.opened.size(), recorded ? 1 : 0);
    // The tile never writes pending_connection_id.
    QVERIFY(!QSettings().contains(u"pending_connection_id"_s));
    const QStringList errors = log.messages(Logger::Level::Error, Logger::Category::App);
    if (errorLine.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(errorLine), qPrintable(errors.first()));
    }
}

void AppConnectionViewsTests::laterStartNamesThePendingApp()
{
    // Two routes and two tiles: the second start must replace the pending app rather than add to
    // it.
    m_fixture.backend().on("GET", u"/apps/connect/id-a"_s, linkReply(u"https://auth.example/a"_s));
    m_fixture.backend().on("GET", u"/apps/connect/id-b"_s, linkReply(u"https://auth.example/b"_s));
    std::unique_ptr<AppStoreStyleTile> first(makeTile(item(u"id-a"_s, u"Notion"_s, false)));
    QTest::mouseClick(first->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(!first->isConnecting());
    std::unique_ptr<AppStoreStyleTile> second(makeTile(item(u"id-b"_s, u"Linear App"_s, false)));
    QTest::mouseClick(second->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(!second->isConnecting());
    // The second app's derived name, with its blank turned into an underscore, is what remains
    // pending.
    QCOMPARE(m_fixture.pendingApp(), std::optional<QString>(u"linear_app"_s));
    // Both links are still opened, in click order.
    QCOMPARE(m_fixture.links.opened,
             (QList<QUrl>{QUrl(u"https://auth.example/a"_s), QUrl(u"https://auth.example/b"_s)}));
}

// A declined removal keeps Remove without logging; only a failed request logs the disconnect
// error.
void AppConnectionViewsTests::tileRemovesAConnection_data()
{
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("errorLogged");
    QTest::newRow("removed") << removalReply(true) << u"Get"_s << false;
    QTest::newRow("declined") << removalReply(false) << u"Remove"_s << false;
    QTest::newRow("request fails") << FakeBackend::Reply::json(500, "{}") << u"Remove"_s << true;
}

void AppConnectionViewsTests::tileRemovesAConnection()
{
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(QString, label);
    QFETCH(bool, errorLogged);
    m_fixture.backend().on("POST", u"/apps/disconnect/id-gmail"_s, reply);
    // The pending key names this very app, to show that the tile does not clear it.
    QSettings().setValue(u"pending_oauth_app"_s, u"gmail"_s);
    LogCapture log;
    ConnectionPosts posts;
    std::unique_ptr<AppStoreStyleTile> tile(makeTile(item(u"id-gmail"_s, u"gmail"_s, true)));

    QTest::mouseClick(tile->actionButton(), Qt::LeftButton);
    QCOMPARE(tile->actionButton()->look(), TileActionButton::Look::busy);
    QTRY_VERIFY(!tile->isDisconnecting());

    QCOMPARE(tile->actionButton()->text(), label);
    // The grid's stored model agrees with the label: still connected exactly when Remove remains.
    QCOMPARE(m_grid->apps().first().isConnected, label == u"Remove"_s);
    const QList<FakeBackend::Request> removals = m_fixture.backend().requestsTo(u"/apps/disconnect/id-gmail"_s);
    QCOMPARE(removals.size(), 1);
    QCOMPARE(removals.first().jsonBody(), QJsonObject());
    // The tile leaves the keys and the notifications to the page.
    QCOMPARE(m_fixture.pendingApp(), std::optional<QString>(u"gmail"_s));
    QVERIFY(posts.objects.isEmpty());
    QCOMPARE(log.messages(Logger::Level::Error, Logger::Category::App)
                 .filter(u"Failed to disconnect app: "_s)
                 .size(),
             errorLogged ? 1 : 0);
}

// For the browser app the button selects the app in the grid, which opens its page, and sends no
// request; the 50 ms wait gives a stray request time to show up.
void AppConnectionViewsTests::tileClickOpensThePage()
{
    std::unique_ptr<AppStoreStyleTile> browser(makeTile(item(u"id-browser"_s, u"Browser"_s, true)));
    browser->show();
    QTest::mouseClick(browser->actionButton(), Qt::LeftButton);
    QVERIFY(m_grid->selectedApp());
    QCOMPARE(m_grid->selectedApp()->id, u"id-browser"_s);
    QTest::qWait(50);
    QVERIFY(m_fixture.backend().requests().isEmpty());

    // With the selection cleared, a click on the tile body at (120, 30) must select the app on its
    // own.
    m_grid->clearSelection();
    QTest::mouseClick(browser.get(), Qt::LeftButton, {}, QPoint(120, 30));
    QCOMPARE(m_grid->selectedApp()->id, u"id-browser"_s);
}

void AppConnectionViewsTests::pageButtonFollowsAppAndExtension_data()
{
    // The same rows as the tile, since the page must follow the same button rule.
    tileButtonFollowsAppAndExtension_data();
}

void AppConnectionViewsTests::pageButtonFollowsAppAndExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, connected);
    QFETCH(bool, extension);
    QFETCH(QString, label);
    QFETCH(bool, enabled);

    auto page = makePage(item(u"id-1"_s, name, connected));
    QVERIFY(page);
    // The browser app's page has install steps instead of the about section; the name is compared
    // case-insensitively and as a whole.
    const bool browser = name.toLower() == u"browser"_s;
    QCOMPARE(page->installSectionTitle() != nullptr, browser);
    QCOMPARE(page->findChild<QWidget *>(u"aboutSection"_s) != nullptr, !browser);
    if (extension)
        QVERIFY(m_fixture.connectExtension());
    // Waits for the bridge's new state to reach the page.
    QTRY_COMPARE(page->actionButton()->text(), label);
    QCOMPARE(page->actionButton()->isEnabled(), enabled);
}

void AppConnectionViewsTests::pageStaysBusyThreeSecondsAfterOpening()
{
    m_fixture.backend().on("GET", u"/apps/connect/id-cal"_s, linkReply(u"https://auth.example/cal"_s));
    auto page = makePage(item(u"id-cal"_s, u"Google Calendar"_s, false));
    QVERIFY(page);
    auto *spinner = page->findChild<ProgressSpinner *>(u"appDetailActionSpinner"_s);

    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    QVERIFY(page->isConnecting());
    // While connecting, the spinner takes the button's place.
    QVERIFY(spinner->isVisible());
    QVERIFY(!page->actionButton()->isVisible());
    QTRY_COMPARE(m_fixture.links.opened.size(), 1);
    QCOMPARE(m_fixture.pendingApp(), std::optional<QString>(u"google_calendar"_s));
    // Still busy 500 ms before connectingHoldMs ends, counted from after the link opened, and the
    // following 1.5 s must end it; the button then comes back as Get with no error.
    QTest::qWait(AppDetailView::connectingHoldMs - 500);
    QVERIFY(page->isConnecting());
    QTRY_VERIFY_WITH_TIMEOUT(!page->isConnecting(), 1500);
    QVERIFY(page->actionButton()->isVisible());
    QCOMPARE(page->actionButton()->text(), u"Get"_s);
    QVERIFY(!page->isShowingError());
}

// Unlike the tile, the page shows every failure in an alert, and a refused link, such as one with
// a custom scheme, reads Invalid redirect URL received.
void AppConnectionViewsTests::pageReportsFailedStarts_data()
{
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<bool>("browserAvailable");
    QTest::addColumn<QString>("message");
    QTest::newRow("request fails") << FakeBackend::Reply::json(500, "{}") << true
                                   << u"Failed to initiate connection: "_s;
    QTest::newRow("not a web link") << linkReply(u"kestrin://oauth"_s) << true << u"Invalid redirect URL received"_s;
    QTest::newRow("empty link") << linkReply(QString()) << true << u"Invalid redirect URL received"_s;
    QTest::newRow("no browser") << linkReply(u"https://auth.example/cal"_s) << false
                                << u"Failed to initiate connection: No browser could open the connection link"_s;
}

void AppConnectionViewsTests::pageReportsFailedStarts()
{
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(bool, browserAvailable);
    QFETCH(QString, message);
    m_fixture.backend().on("GET", u"/apps/connect/id-cal"_s, reply);
    // The earlier pending app must survive every failed start.
    QSettings().setValue(u"pending_oauth_app"_s, u"earlier_app"_s);
    if (!browserAvailable)
        QDesktopServices::unsetUrlHandler(u"https"_s);
    auto page = makePage(item(u"id-cal"_s, u"Google Calendar"_s, false));
    QVERIFY(page);

    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(page->isShowingError());
    if (!browserAvailable)
        QDesktopServices::setUrlHandler(u"https"_s, &m_fixture.links, "openUrl");

    QVERIFY2(errorText(*page).startsWith(message), qPrintable(errorText(*page)));
    // The alert is titled Error whatever the cause.
    QCOMPARE(page->findChild<QMessageBox *>(u"appDetailErrorAlert"_s)->windowTitle(), u"Error"_s);
    QVERIFY(!page->isConnecting());
    // After a failure the page is no longer busy and its button can be used again.
    QVERIFY(page->actionButton()->isEnabled());
    QCOMPARE(m_fixture.pendingApp(), std::optional<QString>(u"earlier_app"_s));
}

// A successful removal posts one connection notification for the app's name; both pending keys are
// removed only when pending_oauth_app equals the app's name exactly, case included; a declined or
// failed removal posts nothing, keeps both keys and shows an alert.
void AppConnectionViewsTests::pageRemovalAndThePendingKeys_data()
{
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<bool>("keysRemoved");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<QString>("message");
    QTest::newRow("removed, pending this app") << removalReply(true) << u"gmail"_s << true << true << QString();
    QTest::newRow("removed, pending another") << removalReply(true) << u"slack"_s << false << true << QString();
    QTest::newRow("removed, pending in other case") << removalReply(true) << u"Gmail"_s << false << true << QString();
    QTest::newRow("declined") << removalReply(false) << u"gmail"_s << false << false << u"Failed to disconnect app"_s;
    QTest::newRow("request fails") << FakeBackend::Reply::json(500, "{}") << u"gmail"_s << false << false
                                   << u"Failed to disconnect app: "_s;
}

void AppConnectionViewsTests::pageRemovalAndThePendingKeys()
{
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(QString, pending);
    QFETCH(bool, keysRemoved);
    QFETCH(bool, posted);
    QFETCH(QString, message);
    m_fixture.backend().on("POST", u"/apps/disconnect/id-gmail"_s, reply);
    QSettings defaults;
    defaults.setValue(u"pending_oauth_app"_s, pending);
    // pending_connection_id gets its own value to show that it is removed only together with
    // pending_oauth_app.
    defaults.setValue(u"pending_connection_id"_s, u"written-elsewhere"_s);
    // Written out before the page reads the settings through its own QSettings.
    defaults.sync();
    ConnectionPosts posts;
    auto page = makePage(item(u"id-gmail"_s, u"gmail"_s, true));
    QVERIFY(page);

    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    QVERIFY(page->isDisconnecting());
    QTRY_VERIFY(!page->isDisconnecting());
    // A short wait lets work queued after the busy state ends run before the checks.
    QTest::qWait(20);

    QCOMPARE(m_fixture.pendingApp().has_value(), !keysRemoved);
    QCOMPARE(QSettings().contains(u"pending_connection_id"_s), !keysRemoved);
    QCOMPARE(posts.objects, posted ? QStringList{u"gmail"_s} : QStringList{});
    QCOMPARE(m_fixture.backend().requestsTo(u"/apps/disconnect/id-gmail"_s).first().jsonBody(), QJsonObject());
    if (message.isEmpty()) {
        QVERIFY(!page->isShowingError());
        // "Remove" stays until the grid hands over the reloaded model.
        QCOMPARE(page->actionButton()->text(), u"Remove"_s);
    } else {
        QVERIFY(page->isShowingError());
        // A message ending in ': ' is a prefix followed by the request's error text; the others
        // must match exactly.
        QVERIFY2(message.endsWith(u": "_s) ? errorText(*page).startsWith(message) : errorText(*page) == message,
                 qPrintable(errorText(*page)));
    }
    // Leaves no pending_connection_id behind when the test ends.
    QSettings().remove(u"pending_connection_id"_s);
}

void AppConnectionViewsTests::browserPageShowsInstallStepsAndScrollsToThem()
{
    auto page = makePage(item(u"id-browser"_s, u"Browser"_s, false));
    QVERIFY(page);
    // At 420 px high the install title starts below the visible area, so the button has to scroll
    // down to it.
    page->resize(1000, 420);
    QTest::qWait(50);
    QLabel *title = page->installSectionTitle();
    QVERIFY(title);
    QCOMPARE(title->text(), u"How to Install"_s);
    // The install section has three step titles.
    QCOMPARE(page->findChildren<QLabel *>(u"installStepTitle"_s).size(), 3);
    QScrollBar *bar = page->scrollArea()->verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    // Halfway through scrollDurationMs the bar has moved but need not have arrived, which shows
    // the scroll is animated.
    QTest::qWait(AppDetailView::scrollDurationMs / 2);
    QVERIFY(bar->value() > 0);
    const int target = title->mapTo(page->scrollArea()->widget(), QPoint(0, 0)).y();
    // The target is the title's offset in the scrolled widget, capped by the bar's maximum; the
    // next check requires the cap not to apply, so the title ends at the viewport's top edge.
    QTRY_COMPARE(bar->value(), std::min(target, bar->maximum()));
    QCOMPARE(bar->value(), target); // the title reaches the top
    QCOMPARE(title->mapTo(page->scrollArea()->viewport(), QPoint(0, 0)).y(), 0);
}

void AppConnectionViewsTests::downloadCopiesThenRevealsOrReports()
{
    auto page = makePage(item(u"id-browser"_s, u"Browser"_s, false));
    QVERIFY(page);
    auto *download = page->findChild<QPushButton *>(u"downloadExtensionButton"_s);
    QVERIFY(download);

    QTest::mouseClick(download, Qt::LeftButton);
    // The extension is copied into a folder in Downloads during the click itself.
    QVERIFY(QFileInfo(m_fixture.downloads() + u"/Kestrin-Extension/manifest.json"_s).isFile());
    QVERIFY(m_fixture.links.opened.isEmpty());
    // Nothing is revealed 150 ms before revealDelayMs; with no file manager on the bus, the reveal
    // then opens the Downloads folder as a local link.
    QTest::qWait(AppDetailView::revealDelayMs - 150);
    QVERIFY(m_fixture.links.opened.isEmpty());
    QTRY_COMPARE(m_fixture.links.opened, QList<QUrl>{QUrl::fromLocalFile(m_fixture.downloads())});
    QVERIFY(!page->isShowingError());

    m_fixture.links.opened.clear();
    // Without Downloads the copy fails: the alert shows at once, one browser error is logged, and
    // nothing is revealed even after the delay.
    QVERIFY(QDir(m_fixture.downloads()).removeRecursively());
    LogCapture log;
    QTest::mouseClick(download, Qt::LeftButton);
    QVERIFY(page->isShowingError());
    QCOMPARE(errorText(*page), u"Failed to download extension to Downloads folder"_s);
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Browser, u"Failed to download extension"_s), 1);
    QTest::qWait(AppDetailView::revealDelayMs + 100);
    QVERIFY(m_fixture.links.opened.isEmpty());
}

void AppConnectionViewsTests::apiKeyEntryDiscardsTheKey()
{
    // An API-key app with tools and permissions, so the page shows both sections.
    AppModel model = AppModel::fromItem(item(u"id-key"_s, u"openai"_s, false));
    model.connectionType = AppModel::ConnectionType::apiKey;
    model.tools = {u"complete"_s, u"embed"_s, u"moderate"_s};
    model.permissions = {u"Read your usage"_s};
    LogCapture log;
    auto page = makePage(model);
    QVERIFY(page);
    QVERIFY(page->findChild<QWidget *>(u"toolsSection"_s));
    QVERIFY(page->findChild<QWidget *>(u"permissionsSection"_s));
    auto *entry = page->findChild<QWidget *>(u"apiKeyEntry"_s);
    QVERIFY(!entry->isVisible());

    // For an API-key app the action button opens the key entry instead of fetching a link.
    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    QVERIFY(entry->isVisible());
    auto *input = page->findChild<QLineEdit *>(u"apiKeyInput"_s);
    auto *get = page->findChild<QPushButton *>(u"apiKeyGetButton"_s);
    // The key is masked, and Get stays disabled until something is typed; Return alone does not
    // submit.
    QCOMPARE(input->echoMode(), QLineEdit::Password);
    QVERIFY(!get->isEnabled());
    QTest::keyClicks(input, u"sk-secret-123"_s);
    QTest::keyClick(input, Qt::Key_Return);
    QVERIFY(entry->isVisible());
    QVERIFY(get->isEnabled());
    // A refresh of the app from the backend while the key is being typed
    // leaves the typing where it is.
    page->window()->activateWindow();
    input->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(input->hasFocus());
    // setApp with a changed description must keep the entry open and the focus in the input.
    AppModel refreshed = page->app();
    refreshed.description = u"Newer words"_s;
    page->setApp(refreshed);
    QVERIFY(entry->isVisible());
    QVERIFY(input->hasFocus());

    // Get discards the key: the entry hides, the input is cleared, the app stays unconnected, no
    // request is sent and the typed text never reaches the log.
    QTest::mouseClick(get, Qt::LeftButton);
    QVERIFY(!entry->isVisible());
    QVERIFY(input->text().isEmpty());
    QCOMPARE(page->actionButton()->text(), u"Get"_s);
    QVERIFY(!page->app().isConnected);
    QVERIFY(m_fixture.backend().requests().isEmpty());
    QVERIFY(log.linesContaining(u"sk-secret"_s).isEmpty());
}

void AppConnectionViewsTests::previewPicturesAreLocalAndShared()
{
    // Collects each preview's pictureName and adds (blank) after any whose pixmap is null, so a
    // picture that fails to load changes the list.
    auto pictures = [this](const QString &name) {
        auto page = makePage(item(u"id-"_s + name, name, false));
        QStringList names;
        for (const QLabel *picture : page->findChildren<QLabel *>(u"previewPicture"_s)) {
            names.append(picture->property("pictureName").toString());
            if (picture->pixmap().isNull())
                names.append(u"(blank)"_s);
        }
        return names;
    };
    // X shares the twitter pictures, an unknown name gets the three default ones, and none of them
    // come from the backend.
    QCOMPARE(pictures(u"X"_s), pictures(u"twitter"_s));
    QCOMPARE(pictures(u"twitter"_s), (QStringList{u"twitter-1"_s, u"twitter-2"_s, u"twitter-3"_s}));
    QCOMPARE(pictures(u"jira_cloud"_s), (QStringList{u"default-1"_s, u"default-2"_s, u"default-3"_s}));
    QCOMPARE(pictures(u"Slack"_s).first(), u"slack-1"_s);
    QVERIFY(m_fixture.backend().requests().isEmpty());
}

void AppConnectionViewsTests::storeSymbolsAreDrawn_data()
{
    QTest::addColumn<QString>("symbol");
    // Each listed symbol must be known to SymbolIcon and must actually draw.
    for (const char *name : {"app.fill", "magnifyingglass", "star.fill", "shield.fill", "link", "arrow.down.circle",
                             "arrow.down.circle.fill", "chart.bar.fill", "bubble.left.fill", "building.2", "folder",
                             "chevron.left"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void AppConnectionViewsTests::storeSymbolsAreDrawn()
{
    QFETCH(QString, symbol);
    // An unknown name fails here rather than at the pixel count.
    QVERIFY(SymbolIcon::isKnown(symbol));
    const QImage image = SymbolIcon::pixmap(symbol, Qt::white, 24).toImage();
    // Counts pixels more than half opaque in the 24-pixel white rendering; more than 20 means
    // something was drawn rather than a blank or faint image.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
}

QTEST_MAIN(AppConnectionViewsTests)
#include "AppConnectionViewsTests.moc"
