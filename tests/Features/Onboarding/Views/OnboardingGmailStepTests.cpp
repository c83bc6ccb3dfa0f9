/*
 * Drives OnboardingAgentsStep and OnboardingFlow against the fixture's fake backend. The tests
 * check how the Gmail entry is picked from the app list, how a connection link is requested and
 * opened, and when the connection poll starts and stops. Each test builds its own flow through
 * makeFlow and may show the step, which triggers the first app read. It then watches the requests
 * counted by appReads and the flow's polling state. init resets the /apps reply, and cleanup signs
 * the session back in because connectionLink may sign the server out.
 */
#include "../OnboardingFixture.h"

#include "LogCapture.h"
#include "OpenedLinks.h"

#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/Views/AppConnectionCard.h"
#include "Features/Onboarding/Views/OnboardingAgentsStep.h"

#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Apps = QList<std::pair<QString, bool>>;

} // namespace

// The Gmail step: which app it offers, the connection link it opens and the
// one poll of the app list that notices the finished connection.
class OnboardingGmailStepTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void findsGmail_data();
    void findsGmail();
    void pollEndsOnceConnected();
    void tickWaitsForTheRefreshStillOut();
    void olderReplyNeverUndoesNewer();
    void pollEndsWithTheFlowAndAtCompletion();
    void connectionLink_data();
    void connectionLink();

private:
    // A 2 s default interval keeps poll ticks out of tests that count reads over a shorter span;
    // tests that need ticks pass a small interval.
    std::unique_ptr<OnboardingFlow> makeFlow(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(2000));
    int appReads() { return int(m_fixture.backend().requestsTo(u"/apps"_s).size()); }

    OnboardingFixture m_fixture;
};

void OnboardingGmailStepTests::initTestCase()
{
    QVERIFY(m_fixture.start());
}

void OnboardingGmailStepTests::cleanupTestCase()
{
    m_fixture.stop();
}

void OnboardingGmailStepTests::init()
{
    m_fixture.backend().clearRequests();
    // Default reply for every test: one Gmail app, not yet connected, so a poll started by a test
    // keeps running until something else stops it.
    m_fixture.backend().on("GET", u"/apps"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::appsReply({{u"gmail"_s, false}})));
}

void OnboardingGmailStepTests::cleanup()
{
    // The signed-out row of connectionLink signs the fixture server out, so each test ends by
    // restoring the e-mail session for the next one.
    m_fixture.signInWithEmail();
}

std::unique_ptr<OnboardingFlow> OnboardingGmailStepTests::makeFlow(std::chrono::milliseconds pollInterval)
{
    OnboardingFlow::Timing timing;
    timing.connectionPollInterval = pollInterval;
    return std::make_unique<OnboardingFlow>(m_fixture.account(), timing);
}

void OnboardingGmailStepTests::findsGmail_data()
{
    QTest::addColumn<Apps>("apps");
    QTest::addColumn<QString>("cardId");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("calendar");

    // Card ids follow each app's position in the reply, counting from 1, as these rows show: the
    // second entry gets app-2. "none" has no Gmail, so there is no card; "GMail" matches despite
    // its casing.
    QTest::newRow("none") << Apps{{u"slack"_s, true}} << QString() << false << false;
    QTest::newRow("GMail") << Apps{{u"slack"_s, false}, {u"GMail"_s, true}} << u"app-2"_s << true << false;
    // With two Gmail entries the first one wins, so the card is app-1 and the connected state is
    // that entry's false, while the calendar entry sets gcalConnected on its own.
    QTest::newRow("first of two") << Apps{{u"gmail"_s, false}, {u"Gmail"_s, true}, {u"GoogleCalendar"_s, true}}
                                  << u"app-1"_s << false << true;
}

void OnboardingGmailStepTests::findsGmail()
{
    QFETCH(Apps, apps);
    QFETCH(QString, cardId);
    QFETCH(bool, connected);
    QFETCH(bool, calendar);
    m_fixture.backend().on("GET", u"/apps"_s, FakeBackend::Reply::json(200, OnboardingFixture::appsReply(apps)));
    auto flow = makeFlow();
    OnboardingAgentsStep step(*flow, {});
    step.show();
    // Showing the step issues exactly one app read; with the 2 s interval no tick adds a second
    // one here.
    QTRY_COMPARE(appReads(), 1);
    // The read is counted when it reaches the backend, so this second wait lets the reply be
    // applied before the state is checked.
    QTRY_COMPARE(flow->apps().size(), apps.size());

    QCOMPARE(flow->gmailConnected(), connected);
    QCOMPARE(flow->gcalConnected(), calendar);
    QCOMPARE(step.gmailCard() != nullptr, !cardId.isEmpty());
    if (step.gmailCard()) {
        QCOMPARE(step.gmailCard()->app().app_id(), cardId);
        QCOMPARE(step.gmailCard()->actionButton()->text(), connected ? u"Connected"_s : u"Get"_s);
        QCOMPARE(step.gmailCard()->actionButton()->isEnabled(), !connected);
    }
    // Connected at once: the poll the appearance started stops without a tick.
    QCOMPARE(flow->isPolling(), !connected);
}

void OnboardingGmailStepTests::pollEndsOnceConnected()
{
    // Three replies in order: the read from showing the step, one poll tick still unconnected,
    // then the tick that sees Gmail connected.
    m_fixture.backend().onSequence(
        "GET", u"/apps"_s,
        {FakeBackend::Reply::json(200, OnboardingFixture::appsReply({{u"gmail"_s, false}})),
         FakeBackend::Reply::json(200, OnboardingFixture::appsReply({{u"gmail"_s, false}})),
         FakeBackend::Reply::json(200, OnboardingFixture::appsReply({{u"gmail"_s, true}}))});
    auto flow = makeFlow(std::chrono::milliseconds(60));
    OnboardingAgentsStep step(*flow, {});
    step.show();
    QTRY_VERIFY(flow->gmailConnected());
    QVERIFY(!flow->isPolling());
    QCOMPARE(step.gmailCard()->actionButton()->text(), u"Connected"_s);
    const int reads = appReads();
    // Exactly three reads, one on show plus two ticks, because the poll stops on the third.
    QCOMPARE(reads, 3);
    // 300 ms is five 60 ms intervals, long enough for any surviving tick to add a read.
    QTest::qWait(300);
    QCOMPARE(appReads(), reads);
}

void OnboardingGmailStepTests::tickWaitsForTheRefreshStillOut()
{
    FakeBackend::Reply slow = FakeBackend::Reply::json(200, OnboardingFixture::appsReply({{u"gmail"_s, false}}));
    slow.delayMs = 250;
    m_fixture.backend().on("GET", u"/apps"_s, slow);
    auto flow = makeFlow(std::chrono::milliseconds(20));
    flow->startPollingForConnection();
    // Restarting keeps one poll.
    flow->startPollingForConnection();
    // Each reply takes 250 ms, so 800 ms fits about three back-to-back reads, hence the bounds of
    // 2 and 4, where the 20 ms ticks alone would come 40 times.
    QTest::qWait(800);
    // Ticks every 20 ms, but each read waits for the one before: at most a few reads.
    QVERIFY2(appReads() <= 4, qPrintable(QString::number(appReads())));
    QVERIFY(appReads() >= 2);
}

void OnboardingGmailStepTests::olderReplyNeverUndoesNewer()
{
    int served = 0;
    m_fixture.backend().onRequest("GET", u"/apps"_s, [&served](const FakeBackend::Request &) {
        // The first read answers late with the old state.
        const bool first = served++ == 0;
        FakeBackend::Reply reply
            = FakeBackend::Reply::json(200, OnboardingFixture::appsReply({{u"gmail"_s, !first}}));
        reply.delayMs = first ? 500 : 0;
        return reply;
    });
    auto flow = makeFlow();
    OnboardingAgentsStep step(*flow, {});
    flow->fetchApps();
    // Waits until the first read is at the backend before asking again, so the two requests arrive
    // in a known order.
    QTRY_COMPARE(appReads(), 1);
    flow->fetchApps();
    QTRY_VERIFY(flow->gmailConnected());
    // 700 ms outlasts the first reply's 500 ms delay, so the older, unconnected answer has arrived
    // by now and must have been ignored.
    QTest::qWait(700);
    QVERIFY(flow->gmailConnected());
    QCOMPARE(step.gmailCard()->actionButton()->text(), u"Connected"_s);
}

void OnboardingGmailStepTests::pollEndsWithTheFlowAndAtCompletion()
{
    // Initialization fails with 500, so the poll has to stop when initialization ends even though
    // it did not succeed.
    m_fixture.backend().on("POST", u"/users/initialize"_s, FakeBackend::Reply::json(500, "{}"));
    auto flow = makeFlow(std::chrono::milliseconds(40));
    flow->startPollingForConnection();
    QTRY_VERIFY(appReads() >= 1);
    flow->initializeUser();
    QTRY_VERIFY(!flow->isInitializing());
    QVERIFY(!flow->isPolling());
    // Lets a read already in flight land before the count is taken; the next 200 ms then covers
    // five 40 ms ticks.
    QTest::qWait(100);
    const int reads = appReads();
    QTest::qWait(200);
    QCOMPARE(appReads(), reads);

    // A second flow shows that polling works again, and that destroying the flow, not only
    // completion, ends its poll.
    auto another = makeFlow(std::chrono::milliseconds(40));
    another->startPollingForConnection();
    QTRY_VERIFY(appReads() > reads);
    another.reset();
    QTest::qWait(100);
    const int afterGone = appReads();
    QTest::qWait(200);
    QCOMPARE(appReads(), afterGone);
}

void OnboardingGmailStepTests::connectionLink_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("errorLine");

    // Well-formed reply: an https link with a host, the only row whose link is opened.
    const QByteArray good = R"({"redirect_url":"https://accounts.example.com/o/auth?x=1","app_name":"gmail"})";
    QTest::newRow("https link") << true << 200 << good << u"https://accounts.example.com/o/auth?x=1"_s << QString();
    // Signed out, no link request is sent at all and the flow only logs the missing token.
    QTest::newRow("no session") << false << 200 << good << QString() << u"No access token for connecting app"_s;
    QTest::newRow("401") << true << 401 << QByteArray("{}") << QString()
                         << u"Failed to get OAuth URL for gmail: HTTP 401"_s;
    QTest::newRow("no redirect_url") << true << 200 << QByteArray(R"({"app_name":"gmail"})") << QString()
                                     << u"Error connecting app gmail: "_s;
    // This row and the two after it are answered with 200, yet they open nothing and start no
    // poll; no error line is checked for them.
    QTest::newRow("javascript link") << true << 200
                                     << QByteArray(R"json({"redirect_url":"javascript:alert(1)","app_name":"gmail"})json")
                                     << QString() << QString();
    QTest::newRow("file link") << true << 200
                               << QByteArray(R"({"redirect_url":"file:///etc/passwd","app_name":"gmail"})")
                               << QString() << QString();
    QTest::newRow("https without host") << true << 200
                                        << QByteArray(R"({"redirect_url":"https:///path","app_name":"gmail"})")
                                        << QString() << QString();
}

void OnboardingGmailStepTests::connectionLink()
{
    QFETCH(bool, signedIn);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, opened);
    QFETCH(QString, errorLine);

    // The app id "app 1" is percent-encoded in the link path, so its space becomes %20.
    m_fixture.backend().on("GET", u"/apps/connect/app%201"_s, FakeBackend::Reply::json(status, body));
    OpenedLinks links({u"https"_s, u"http"_s, u"file"_s, u"javascript"_s});
    LogCapture log;
    // Signed out: an account service that starts without a session.
    std::unique_ptr<SupabaseService> signedOut;
    // Declared outside the branch so the vault folder exists for the rest of the test, not just
    // during setup.
    QTemporaryDir vault;
    if (!signedIn) {
        m_fixture.server().signOut();
        StoredSessionVault::Options options;
        options.folder = vault.path();
        // With the keyring off, the new service restores only from the empty temporary folder, and
        // the check below confirms that it starts signed out.
        options.useKeyring = false;
        signedOut = std::make_unique<SupabaseService>(std::make_unique<StoredSessionVault>(options));
        QSignalSpy restored(signedOut.get(), &SupabaseService::restoreFinished);
        QVERIFY(restored.wait(10'000));
        QVERIFY(!signedOut->isAuthenticated());
    }
    // The signed-out flow is built without a Timing, so it uses OnboardingFlow's default timing.
    auto flow = signedIn ? makeFlow() : std::make_unique<OnboardingFlow>(*signedOut);
    flow->connectApp(AppItem(u"app 1"_s, u"gmail"_s, u"Gmail"_s, false, std::nullopt));

    if (!opened.isEmpty()) {
        QTRY_COMPARE(links.opened, QList<QUrl>{QUrl(opened)});
        // Opening the link also starts the connection poll.
        QVERIFY(flow->isPolling());
        const FakeBackend::Request request = m_fixture.backend().requestsTo(u"/apps/connect/app%201"_s).constFirst();
        // The token is the link request's one header of its own: no "Content-Type".
        QVERIFY(request.header("authorization").startsWith("Bearer "));
        QVERIFY2(!request.headers.contains("content-type"), request.header("content-type").constData());
        return;
    }
    // Only a signed-in flow reaches the backend, so the single link request is awaited only then.
    if (signedIn)
        QTRY_COMPARE(m_fixture.backend().requestsTo(u"/apps/connect/app%201"_s).size(), 1);
    // Grace period for a late open or poll start before asserting that neither happened.
    QTest::qWait(200);
    QVERIFY(links.opened.isEmpty());
    QVERIFY(!flow->isPolling());
    if (!errorLine.isEmpty()) {
        const QStringList errors = log.messages(Logger::Level::Error, Logger::Category::API);
        QVERIFY2(std::any_of(errors.begin(), errors.end(),
                             [&](const QString &line) { return line.startsWith(errorLine); }),
                 qPrintable(errors.join(u'\n')));
    }
}

QTEST_MAIN(OnboardingGmailStepTests)
#include "OnboardingGmailStepTests.moc"
