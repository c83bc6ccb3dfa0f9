/*
 * Tests AvailableAppsLoader against the fake backend's /apps endpoint, with the number of requests
 * showing whether callers shared one load. ask() wraps ensureAvailableAppsLoaded in
 * recordDelivery, which records for each completion how often it ran, its result, its thread and
 * whether it ran inside the asking call. A shared list also records the order the completions ran
 * in. The tests cover AppState's start-up load, forced and cached answers during a refresh, and
 * failures. They also cover the optional result of requestAvailableApps, a loader destroyed
 * mid-load, parsing of the refresh-interval setting, and the timed refresh loop.
 */
#include "AppState/AvailableAppsLoader.h"

#include "AppState/AppState.h"

#include "BackendTestServer.h"
#include "CompletionDelivery.h"
#include "LogCapture.h"
#include "ScopedEnv.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;
using Apps = QList<AppItem>;

// Two apps, and a different single app, so a refreshed list can be told apart from the first one.
constexpr auto kTwoApps = R"({"apps":[
    {"app_id":"a-1","app_name":"gmail","display_name":"Gmail","is_connected":true},
    {"app_id":"a-2","app_name":"slack","display_name":"Slack","is_connected":false}]})";
constexpr auto kOneApp = R"({"apps":[
    {"app_id":"a-3","app_name":"notion","display_name":"Notion","is_connected":false}]})";

// Keeps the backend's order, so comparisons also check the order.
QStringList ids(const Apps &apps)
{
    QStringList result;
    for (const AppItem &app : apps)
        result << app.app_id();
    return result;
}

FakeBackend::Reply appsReply(const char *body, int delayMs = 0)
{
    FakeBackend::Reply reply = FakeBackend::Reply::json(200, body);
    // A delay keeps a load in flight long enough for other callers to ask while it runs.
    reply.delayMs = delayMs;
    return reply;
}

// Asks `loader` for the list and records what the completion gets; `order`
// collects the labels of the completions in the order they ran.
std::shared_ptr<Delivery<Apps>> ask(AvailableAppsLoader &loader, bool force, const QString &label,
                                    const std::shared_ptr<QStringList> &order)
{
    return recordDelivery<Apps>([&](auto record) {
        // The label and the shared order list are captured by value, so the completion can still
        // use them after ask returns.
        loader.ensureAvailableAppsLoaded(force, [record, label, order](const Apps &apps) {
            order->append(label);
            record(apps);
        });
    });
}

} // namespace

class AvailableAppsLoaderTests : public QObject
{
    Q_OBJECT

private:
    BackendTestServer m_server;
    // m_server is declared first, so it already exists when this reference is bound.
    FakeBackend &m_backend = m_server.backend();

    int appRequests() const { return m_backend.requestsTo(u"/apps"_s).size(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }

    void init() { m_backend.clearRequests(); }

    // The store does not ask for the list when it is made: the shell asks
    // once the window has been painted.
    void storeAsksForTheListOnlyWhenTold()
    {
        // Waits 100 ms after the store is made to show that no request goes out until
        // loadAvailableAppsAtStart.
        m_backend.on("GET", u"/apps"_s, appsReply(kTwoApps));
        AppState store;
        QSignalSpy changed(&store, &AppState::availableAppsChanged);
        QTest::qWait(100);
        QCOMPARE(appRequests(), 0);
        QVERIFY(!store.didLoadAvailableApps());

        store.loadAvailableAppsAtStart();
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(appRequests(), 1);
        QCOMPARE(ids(store.availableApps()), (QStringList{u"a-1"_s, u"a-2"_s}));
        // Asked again, it answers from what it has.
        store.loadAvailableAppsAtStart();
        QCOMPARE(appRequests(), 1);
    }

    void callersShareOneLoad()
    {
        m_backend.on("GET", u"/apps"_s, appsReply(kTwoApps, 200));
        AvailableAppsLoader loader;
        QSignalSpy changed(&loader, &AvailableAppsLoader::availableAppsChanged);
        auto order = std::make_shared<QStringList>();

        // The 200 ms delay keeps the first load running while two more callers ask, one of them
        // forced.
        const auto first = ask(loader, false, u"first"_s, order);
        QVERIFY(loader.isLoadingAvailableApps());
        const auto second = ask(loader, false, u"second"_s, order);
        const auto forced = ask(loader, true, u"forced"_s, order);

        QTRY_COMPARE(forced->calls, 1);
        // Completions run once each, in the order they were asked, after the asking call returned,
        // on the test thread. One request and one change signal serve all three.
        QCOMPARE(*order, (QStringList{u"first"_s, u"second"_s, u"forced"_s}));
        for (const auto &delivery : {first, second, forced}) {
            QCOMPARE(delivery->calls, 1);
            QVERIFY(!delivery->calledInsideCaller);
            QCOMPARE(delivery->thread, QThread::currentThread());
            QCOMPARE(ids(*delivery->result), (QStringList{u"a-1"_s, u"a-2"_s}));
        }
        QCOMPARE(appRequests(), 1);
        QCOMPARE(ids(loader.availableApps()), (QStringList{u"a-1"_s, u"a-2"_s}));
        QVERIFY(loader.didLoadAvailableApps());
        QVERIFY(!loader.isLoadingAvailableApps());
        QCOMPARE(changed.size(), 1);
    }

    void loadedListAnswersAtOnceDuringARefresh()
    {
        m_backend.on("GET", u"/apps"_s, appsReply(kTwoApps));
        AvailableAppsLoader loader;
        auto order = std::make_shared<QStringList>();
        const auto initial = ask(loader, false, u"initial"_s, order);
        QTRY_COMPARE(initial->calls, 1);

        // The refresh reply changes to one app and is delayed, so a cached ask arrives while the
        // refresh is still running.
        m_backend.on("GET", u"/apps"_s, appsReply(kOneApp, 300));
        const auto refresh = ask(loader, true, u"refresh"_s, order);
        QVERIFY(loader.isLoadingAvailableApps());
        const auto cached = ask(loader, false, u"cached"_s, order);

        // The old list, inside the call, without a request of its own.
        QCOMPARE(cached->calls, 1);
        QVERIFY(cached->calledInsideCaller);
        QCOMPARE(ids(*cached->result), (QStringList{u"a-1"_s, u"a-2"_s}));

        QTRY_COMPARE(refresh->calls, 1);
        QCOMPARE(ids(*refresh->result), QStringList{u"a-3"_s});
        QCOMPARE(ids(loader.availableApps()), QStringList{u"a-3"_s});
        QCOMPARE(appRequests(), 2);
    }

    void failedLoadHandsEveryWaiterAnEmptyList_data()
    {
        QTest::addColumn<bool>("loadedBefore");
        QTest::newRow("never loaded") << false;
        QTest::newRow("refresh after a load") << true;
    }

    // Both forced asks arrive during one delayed 500 reply.
    void failedLoadHandsEveryWaiterAnEmptyList()
    {
        QFETCH(bool, loadedBefore);
        AvailableAppsLoader loader;
        auto order = std::make_shared<QStringList>();
        if (loadedBefore) {
            m_backend.on("GET", u"/apps"_s, appsReply(kTwoApps));
            const auto initial = ask(loader, false, u"initial"_s, order);
            QTRY_COMPARE(initial->calls, 1);
        }

        FakeBackend::Reply failure = FakeBackend::Reply::json(500, R"({"error":"boom"})");
        failure.delayMs = 100;
        m_backend.on("GET", u"/apps"_s, failure);
        LogCapture capture;
        const auto first = ask(loader, true, u"first"_s, order);
        const auto second = ask(loader, true, u"second"_s, order);

        QTRY_COMPARE(second->calls, 1);
        QCOMPARE(first->calls, 1);
        QVERIFY(first->result->isEmpty());
        QVERIFY(second->result->isEmpty());
        // Only the last two labels are checked, since an earlier "initial" may be in the list.
        // Both waiters get an empty list, in order, and the single error line shows that they
        // shared one request.
        QCOMPARE(order->mid(order->size() - 2), (QStringList{u"first"_s, u"second"_s}));
        QCOMPARE(capture.messages(Level::Error, Category::System),
                 QStringList{u"Failed to fetch apps: HTTP error: 500"_s});
        QVERIFY(!loader.isLoadingAvailableApps());
        // What an earlier load brought stays.
        QCOMPARE(loader.didLoadAvailableApps(), loadedBefore);
        // Example: after a two-app load, the failed refresh still leaves 2 apps.
        QCOMPARE(loader.availableApps().size(), loadedBefore ? 2 : 0);
    }

    void requestTellsAFailureFromAnEmptyList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("failed");
        // An app record with only an app_id is expected to count as a decode failure, not as an
        // empty list.
        QTest::newRow("empty list") << 200 << QByteArray(R"({"apps":[]})") << false;
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"boom"})") << true;
        QTest::newRow("undecodable") << 200 << QByteArray(R"({"apps":[{"app_id":"x"}]})") << true;
    }

    void requestTellsAFailureFromAnEmptyList()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, failed);
        m_backend.on("GET", u"/apps"_s, FakeBackend::Reply::json(status, body));
        LogCapture capture;
        AvailableAppsLoader loader;
        // The outer optional shows whether the completion ran; the inner one is empty only on
        // failure.
        std::optional<std::optional<Apps>> outcome;
        QList<Apps> plainResults;
        loader.requestAvailableApps(true, [&outcome](const std::optional<Apps> &apps) { outcome = apps; });
        loader.ensureAvailableAppsLoaded(true, [&plainResults](const Apps &apps) { plainResults.append(apps); });

        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(!outcome->has_value(), failed);
        if (!failed)
            QVERIFY((*outcome)->isEmpty());
        // The older form still hands an empty list either way.
        QTRY_COMPARE(plainResults.size(), 1);
        QVERIFY(plainResults.first().isEmpty());
    }

    void loaderDestroyedDuringALoadCallsNoCompletion()
    {
        m_backend.on("GET", u"/apps"_s, appsReply(kTwoApps, 200));
        auto loader = std::make_unique<AvailableAppsLoader>();
        auto order = std::make_shared<QStringList>();
        const auto waiter = ask(*loader, false, u"waiter"_s, order);
        QTRY_COMPARE(appRequests(), 1);
        // Destroys the loader after its request reached the backend but before the 200 ms reply.
        loader.reset();

        // Waits longer than the reply delay, so a late completion would be seen.
        QTest::qWait(400);
        QCOMPARE(waiter->calls, 0);
    }

    void refreshInterval_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<qint64>("expectedMs");

        // The setting is in seconds and the result is in milliseconds. Missing, non-positive,
        // non-numeric, infinite, NaN and oversized values all fall back to 15 seconds.
        QTest::newRow("missing") << QString() << qint64(15'000);
        QTest::newRow("zero") << u"0"_s << qint64(15'000);
        QTest::newRow("negative") << u"-3"_s << qint64(15'000);
        QTest::newRow("letters") << u"soon"_s << qint64(15'000);
        QTest::newRow("infinite") << u"inf"_s << qint64(15'000);
        QTest::newRow("not a number") << u"nan"_s << qint64(15'000);
        QTest::newRow("enormous") << u"1e300"_s << qint64(15'000);
        // 2^64 ns is 18446744073.709551616 s.
        QTest::newRow("just past 2^64 ns") << u"18446744074"_s << qint64(15'000);
        // The largest accepted value, 18446744073 s, becomes 18'446'744'073'000 ms, while one
        // second more falls back.
        QTest::newRow("just below 2^64 ns") << u"18446744073"_s << qint64(18'446'744'073'000);
        // Fractions are kept to the millisecond: 2.5 s gives 2'500 ms.
        QTest::newRow("fraction") << u"2.5"_s << qint64(2'500);
        QTest::newRow("whole") << u"30"_s << qint64(30'000);
        // Under a second counts as one: the list is not asked for back to back.
        QTest::newRow("below a millisecond") << u"0.0001"_s << qint64(1'000);
        QTest::newRow("a millisecond") << u"0.001"_s << qint64(1'000);
        QTest::newRow("the smallest number") << u"4.9e-324"_s << qint64(1'000);
        QTest::newRow("a second") << u"1"_s << qint64(1'000);
    }

    void refreshInterval()
    {
        QFETCH(QString, setting);
        QFETCH(qint64, expectedMs);
        // refreshInterval is static, so it is checked here without a loader or the environment.
        QCOMPARE(AvailableAppsLoader::refreshInterval(setting).count(), expectedMs);
    }

    void refreshLoopReloadsEveryIntervalUntilStopped()
    {
        // Sets a one-second interval through the environment variable for the length of this test.
        ScopedEnv env("AGENT_STORE_REFRESH_INTERVAL", "1");
        m_backend.on("GET", u"/apps"_s, appsReply(kTwoApps));
        AvailableAppsLoader loader;
        QElapsedTimer sinceStart;
        sinceStart.start();
        loader.startRefreshLoop();
        // Starting again replaces the loop rather than adding a second one.
        loader.startRefreshLoop();

        // The first refresh comes one interval after the start, not at once
        // (judged only while the interval has surely not passed: a busy
        // machine may oversleep the wait).
        QTest::qWait(200);
        // Checked only while under 0.9 s have passed, since a slow machine may let the first
        // interval run out during the wait.
        if (sinceStart.elapsed() < 900)
            QCOMPARE(appRequests(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(appRequests() >= 1, 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(loader.didLoadAvailableApps(), 10'000);
        // It goes on, one loop: never more refreshes than intervals passed.
        const int first = appRequests();
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QTRY_VERIFY_WITH_TIMEOUT(appRequests() >= first + 2, 20'000);
        // Counts refreshes since the first one. A second loop would roughly double them: for
        // example, 2 refreshes in 2.3 s pass, since 2 ≤ 3, but 5 would not.
        const int ticks = appRequests() - first;
        QVERIFY2(ticks <= sinceFirst.elapsed() / 1000 + 1, qPrintable(u"%1 refreshes"_s.arg(ticks)));

        loader.stopRefreshLoop();
        QVERIFY(!loader.isRefreshLoopRunning());
        // A refresh already under way may still land.
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isLoadingAvailableApps(), 10'000);
        const int afterStop = appRequests();
        // Waits longer than one interval, so a loop still running would add a request.
        QTest::qWait(1500);
        QCOMPARE(appRequests(), afterStop);
    }
};

// Uses the full test entry point, which creates an application object for the loader and the
// store.
QTEST_MAIN(AvailableAppsLoaderTests)
#include "AvailableAppsLoaderTests.moc"
