/*
 * Checks how IncomingLinkRouter routes incoming links by scheme and host, and how
 * NavigationManager and AppDelegate take part. Each case stores any pending OAuth app in
 * QSettings, then builds a NavigationManager and a router whose sign-in callback only records
 * URLs. It sends one link and then checks the sign-in calls, the screen and manage-apps flag, the
 * notifications a PostRecorder caught, what is left in settings, and the captured log. The log
 * checks also require that the marker text placed in each link's query and fragment never reaches
 * the log. Other tests cover a repeated link, the connection id cleared with the app, the
 * manage-apps timing, the notification path into the router and the delegate's deferred posting.
 */
#include "LogCapture.h"

#include "App/AppDelegate.h"
#include "App/IncomingLinkRouter.h"
#include "App/NavigationManager.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// What a post carried, as the observers see it.
struct Post
{
    // The notification's name exactly as it was posted, used to compare the sequence of posts.
    QString name;
    // The objectKey entry of the notification's userInfo as text, which is empty when the post
    // carries no such entry.
    QString object;
};

// Records the app-list notifications while it lives.
class PostRecorder
{
public:
    PostRecorder()
    {
        // The lambda keeps only the two app-list names, so any other post that reaches it is
        // ignored; matching posts are appended in the order they arrive.
        NotificationCenter::defaultCenter().addObserver({}, &m_context, [this](const NotificationCenter::Notification &note) {
            if (note.name == NotificationNames::appConnectionChanged || note.name == NotificationNames::refreshAppsList)
                posts.append({note.name, note.userInfo.value(NotificationNames::objectKey).toString()});
        });
    }
    // Returns the names in post order, duplicates included, so a test can compare the exact
    // sequence.
    QStringList names() const
    {
        QStringList result;
        for (const Post &post : posts)
            result.append(post.name);
        return result;
    }
    // Public so tests can read each post's object as well as its name.
    QList<Post> posts;

private:
    // Declared after posts, so it is destroyed before the list that the observer lambda appends
    // to.
    QObject m_context;
};

} // namespace

// Each test builds its own NavigationManager and router; only the settings folder is kept across
// tests.
class ShellLinkRoutingTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Stops here if the temporary folder could not be made, before settings are pointed at it.
        QVERIFY(m_configDir.isValid());
        // The user defaults go to this test's own folder: Qt's test mode (which
        // the fake backend turns on) puts them in one folder shared by every test
        // process, where tests running side by side would clear each other's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configDir.path());
        // These names select the settings that every default-constructed QSettings in these tests
        // opens.
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ShellLinks"));
    }

    // Clears every key after each test and each data row, so a pending app stored by one row
    // cannot leak into the next.
    void cleanup() { QSettings().clear(); }

    void routesByHost_data()
    {
        // The link to route, the app stored as pending beforehand (empty means none), the expected
        // sign-in calls, whether the main screen and manage-apps flag are expected, the expected
        // post names in order, and a log text expected exactly once.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("pendingApp");
        QTest::addColumn<int>("signInCalls");
        QTest::addColumn<bool>("showsMain");
        QTest::addColumn<QStringList>("posts");
        QTest::addColumn<QString>("routeLine");

        // A consumed OAuth return produces these two posts, in this order.
        const QStringList connected{NotificationNames::appConnectionChanged, NotificationNames::refreshAppsList};
        // The oauth host with a stored app posts both notifications, shows the main screen and
        // removes the app from settings.
        QTest::newRow("oauth with pending app")
            << "kestrin://oauth?code=SECRET1&state=x" << "gmail" << 0 << true << connected
            << "📌 Routing to Composio OAuth handler";
        // The same host with a path instead of a query still routes by host; with no stored app
        // there are no posts and no navigation.
        QTest::newRow("oauth without pending app")
            << "kestrin://oauth/SECRET1" << "" << 0 << false << QStringList() << "No pending OAuth app found";
        // The sign-in callback receives the link once; the stored app stays, because nothing
        // consumes it on this path.
        QTest::newRow("sign-in return")
            << "kestrin://auth-callback?code=SECRET1#access_token=SECRET2" << "gmail" << 1 << false << QStringList()
            << "📌📌📌 ROUTING TO SUPABASE AUTH CALLBACK HANDLER";
        QTest::newRow("app callback")
            << "kestrin://app-callback/apps?SECRET1" << "" << 0 << true << QStringList()
            << "📌 Routing to app callback handler";
        // A known host under another scheme falls through to the unknown case, and the log line
        // shows only scheme and host.
        QTest::newRow("foreign scheme, known host")
            << "https://oauth/callback?code=SECRET1" << "gmail" << 0 << false << QStringList()
            << "⚠️ Unknown URL scheme/host combination: https://oauth";
        QTest::newRow("own scheme, other host")
            << "kestrin://settings?token=SECRET1" << "gmail" << 0 << false << QStringList()
            << "⚠️ Unknown URL scheme/host combination: kestrin://settings";
        // Without "//" the link has no authority: "oauth" becomes the path, the host is empty, and
        // the log line ends right after the colon.
        QTest::newRow("own scheme, no host")
            << "kestrin:oauth?SECRET1" << "gmail" << 0 << false << QStringList()
            << "⚠️ Unknown URL scheme/host combination: kestrin:";
        // A link without a scheme parses as relative, which the log names as "(relative link)" in
        // place of scheme and host.
        QTest::newRow("no scheme")
            << "auth-callback?code=SECRET1" << "gmail" << 0 << false << QStringList()
            << "⚠️ Unknown URL scheme/host combination: (relative link)";
    }

    void routesByHost()
    {
        QFETCH(QString, link);
        QFETCH(QString, pendingApp);
        QFETCH(int, signInCalls);
        QFETCH(bool, showsMain);
        QFETCH(QStringList, posts);
        QFETCH(QString, routeLine);

        // Written before routing so that the router finds it while handling the link.
        if (!pendingApp.isEmpty())
            QSettings().setValue(IncomingLinkRouter::pendingOAuthAppKey, pendingApp);
        // Capture starts before the router exists, so both the received line and the routing line
        // are caught.
        LogCapture log;
        NavigationManager navigation;
        QList<QUrl> signIns;
        IncomingLinkRouter router(navigation, [&signIns](const QUrl &url) { signIns.append(url); });
        PostRecorder recorder;

        const QUrl url(link);
        router.handleURL(url);

        QCOMPARE(signIns.size(), signInCalls);
        if (signInCalls > 0)
            QCOMPARE(signIns.first(), url); // the whole link, code and tokens included
        // In every row the main screen and the manage-apps flag are expected together.
        QCOMPARE(navigation.currentScreen() == NavigationManager::Screen::main, showsMain);
        QCOMPARE(navigation.shouldShowManageApps(), showsMain);
        QCOMPARE(recorder.names(), posts);
        // When posts happened, the first carries the stored app as its object and the key is gone;
        // when nothing was posted, a stored app must still be there unchanged.
        if (!posts.isEmpty()) {
            QCOMPARE(recorder.posts.first().object, pendingApp);
            QVERIFY(!QSettings().contains(IncomingLinkRouter::pendingOAuthAppKey));
        } else if (!pendingApp.isEmpty()) {
            QCOMPARE(QSettings().value(IncomingLinkRouter::pendingOAuthAppKey).toString(), pendingApp);
        }

        // Each row's routing line appears exactly once, and a single link gives a single received
        // line.
        QCOMPARE(log.linesContaining(routeLine).size(), 1);
        QCOMPARE(log.linesContaining(QStringLiteral("🔗🔗🔗 DEEP LINK RECEIVED: ")).size(), 1);
        // Links carry sign-in codes and tokens: only scheme and host reach the log.
        QVERIFY2(log.linesContaining(QStringLiteral("SECRET")).isEmpty(), qPrintable(log.lines().join('\n')));
    }

    void describesSchemeAndHostOnly_data()
    {
        // The expected Info lines for scheme and host; an absent part is written as "none".
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        QTest::newRow("full link") << "kestrin://auth-callback/x?code=1" << "   Scheme: kestrin" << "   Host: auth-callback";
        // Plain text parses as a relative path with neither scheme nor host.
        QTest::newRow("no scheme") << "just-text" << "   Scheme: none" << "   Host: none";
        // mailto has a scheme but no authority, so the host is none; the address sits in the path
        // and must not appear in the log.
        QTest::newRow("no host") << "mailto:someone@example.com" << "   Scheme: mailto" << "   Host: none";
    }

    void describesSchemeAndHostOnly()
    {
        QFETCH(QString, link);
        QFETCH(QString, scheme);
        QFETCH(QString, host);
        LogCapture log;
        NavigationManager navigation;
        IncomingLinkRouter router(navigation, {});
        router.handleURL(QUrl(link));
        // Counts only Info lines in the Auth category, so the same text at another level or
        // category does not satisfy it.
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Auth, scheme), 1);
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Auth, host), 1);
        QVERIFY(log.linesContaining(QStringLiteral("someone@")).isEmpty());
    }

    void repeatedOAuthLinkConsumesThePendingAppOnce()
    {
        // The first link consumes this app; the second finds none pending.
        QSettings().setValue(IncomingLinkRouter::pendingOAuthAppKey, QStringLiteral("gmail"));
        LogCapture log;
        NavigationManager navigation;
        IncomingLinkRouter router(navigation, {});
        PostRecorder recorder;

        const QUrl link(QStringLiteral("kestrin://oauth"));
        router.handleURL(link);
        router.handleURL(link);

        // Two posts in total, both from the first link, since the second consumes nothing.
        QCOMPARE(recorder.names(),
                 (QStringList{NotificationNames::appConnectionChanged, NotificationNames::refreshAppsList}));
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::App, QStringLiteral("OAuth callback received for gmail")), 1);
        QCOMPARE(log.count(Logger::Level::Error, Logger::Category::App, QStringLiteral("No pending OAuth app found")), 1);
        // Both links are still logged as received, even though only the first one did anything.
        QCOMPARE(log.linesContaining(QStringLiteral("DEEP LINK RECEIVED")).size(), 2);
    }

    void oauthReturnRemovesTheConnectionIdWithTheApp_data()
    {
        QTest::addColumn<QString>("pendingApp");
        // consumed is true only when an app is pending before the link arrives.
        QTest::addColumn<bool>("consumed");
        QTest::newRow("pending app") << QStringLiteral("google_calendar") << true;
        QTest::newRow("no pending app") << QString() << false;
    }

    void oauthReturnRemovesTheConnectionIdWithTheApp()
    {
        QFETCH(QString, pendingApp);
        QFETCH(bool, consumed);
        QSettings defaults;
        // Removes any pending app first, so the "no pending app" row really starts without one.
        defaults.remove(IncomingLinkRouter::pendingOAuthAppKey);
        if (!pendingApp.isEmpty())
            defaults.setValue(IncomingLinkRouter::pendingOAuthAppKey, pendingApp);
        // Something outside the program wrote it; the return clears it with the app.
        defaults.setValue(PendingOAuthApp::connectionIdKey, QStringLiteral("conn-1"));
        // Written to storage before the router runs, so any other QSettings object it opens sees
        // these values.
        defaults.sync();
        NavigationManager navigation;
        IncomingLinkRouter router(navigation, {});

        router.handleURL(QUrl(QStringLiteral("kestrin://oauth")));

        QSettings after;
        // The pending key is gone in both rows.
        QVERIFY(!after.contains(IncomingLinkRouter::pendingOAuthAppKey));
        // The connection id goes only when a pending app was consumed; with none pending it stays.
        QCOMPARE(after.contains(PendingOAuthApp::connectionIdKey), !consumed);
        after.remove(PendingOAuthApp::connectionIdKey);
    }

    // Each callback schedules its own reset and none is cancelled, so the
    // first reset lowers the flag even though the second callback is fresh.
    void manageAppsPulseEndsOneSecondAfterTheFirstCallback()
    {
        // No router here: the callback is called on NavigationManager directly.
        NavigationManager navigation;
        // Counts flag changes; a second raise while the flag is already up changes nothing, which
        // gives the expected total of two.
        QSignalSpy flagChanges(&navigation, &NavigationManager::shouldShowManageAppsChanged);
        QElapsedTimer clock;
        clock.start();
        navigation.handleAppCallback();
        QCOMPARE(navigation.currentScreen(), NavigationManager::Screen::main);
        // With the callbacks 500 ms apart, the resets fall near 1000 ms and near 1500 ms after the
        // clock started.
        QTest::qWait(500);
        navigation.handleAppCallback();
        QVERIFY(navigation.shouldShowManageApps());

        QTRY_VERIFY_WITH_TIMEOUT(!navigation.shouldShowManageApps(), 2000);
        const qint64 loweredAfter = clock.elapsed();
        // Lowering between 1000 and 1400 ms shows the first callback's reset did it, not the
        // second one's at about 1500 ms.
        QVERIFY2(loweredAfter >= 1000 && loweredAfter < 1400, qPrintable(QString::number(loweredAfter)));
        QTest::qWait(700); // past the second callback's reset
        QVERIFY(!navigation.shouldShowManageApps());
        QCOMPARE(flagChanges.size(), 2); // raised once, lowered once
    }

    void incomingLinkNotificationNeedsAUrl_data()
    {
        // Only a QUrl under urlKey gets routed; the same text as a string, or a URL under another
        // key, is ignored.
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("routed");
        const QString link = QStringLiteral("kestrin://app-callback");
        QTest::newRow("url") << QVariantMap{{NotificationNames::urlKey, QUrl(link)}} << true;
        QTest::newRow("text instead of url") << QVariantMap{{NotificationNames::urlKey, link}} << false;
        QTest::newRow("other key") << QVariantMap{{QStringLiteral("link"), QUrl(link)}} << false;
        QTest::newRow("nothing") << QVariantMap() << false;
    }

    void incomingLinkNotificationNeedsAUrl()
    {
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, routed);
        LogCapture log;
        NavigationManager navigation;
        IncomingLinkRouter router(navigation, {});
        // Subscribes the router to handleIncomingURL posts on this center.
        router.observeIncomingLinks(NotificationCenter::defaultCenter());

        // The checks run right after post returns, so the router handles the link during post
        // itself.
        NotificationCenter::defaultCenter().post(NotificationNames::handleIncomingURL, nullptr, userInfo);

        // An app-callback link shows the main screen, so the screen shows whether the link was
        // routed.
        QCOMPARE(navigation.currentScreen() == NavigationManager::Screen::main, routed);
        QCOMPARE(log.linesContaining(QStringLiteral("DEEP LINK RECEIVED")).size(), routed ? 1 : 0);
    }

    // The delegate's link path: each valid link event becomes one deferred
    // post, in order; text that is no URL is dropped.
    void linkEventsArePostedLaterInOrder()
    {
        AppDelegate delegate({});
        QList<QUrl> delivered;
        QObject observerContext;
        NotificationCenter::defaultCenter().addObserver(
            NotificationNames::handleIncomingURL, &observerContext, [&delivered](const NotificationCenter::Notification &note) {
                // A post without a usable URL would add an empty QUrl, which would make the
                // comparison below fail visibly.
                delivered.append(note.value<QUrl>(NotificationNames::urlKey).value_or(QUrl()));
            });

        delegate.handleURLEvent(QStringLiteral("kestrin://oauth"));
        // Spaces in the host make this link invalid, and the empty string after it is not a URL
        // either, so the delegate drops both.
        delegate.handleURLEvent(QStringLiteral("kestrin://bad host with spaces"));
        delegate.handleURLEvent(QString());
        delegate.handleURLEvent(QStringLiteral("kestrin://app-callback"));
        QVERIFY(delivered.isEmpty()); // not inside the caller's stack

        // Waits on the event loop until the deferred posts arrive; exactly the two valid links, in
        // the order they were sent.
        QTRY_COMPARE(delivered.size(), 2);
        QCOMPARE(delivered,
                 (QList<QUrl>{QUrl(QStringLiteral("kestrin://oauth")), QUrl(QStringLiteral("kestrin://app-callback"))}));
    }

private:
    // Holds the settings for the whole run and is removed when the test object is destroyed.
    QTemporaryDir m_configDir;
};

// Runs on a QCoreApplication; none of these tests needs widgets.
QTEST_GUILESS_MAIN(ShellLinkRoutingTests)
#include "ShellLinkRoutingTests.moc"
