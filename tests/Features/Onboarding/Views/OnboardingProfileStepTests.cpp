#include "../OnboardingFixture.h"

#include "LogCapture.h"

#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/Views/OnboardingProfileStep.h"
#include "Features/Onboarding/Views/StandardButton.h"
#include "Features/Onboarding/Views/UnderlinedTextField.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

// The profile step as the user meets it: filled from the stored profile,
// the user name checked as it is typed, and the save.
class OnboardingProfileStepTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void footerAndButton_data();
    void footerAndButton();
    void keystrokesSendOneCheckAfterThePause();
    void staleCheckChangesNothing();
    void prefillsFromStoredProfileAndSession();
    void lateProfileKeepsWhatTheUserTyped();
    void savesTrimmedValuesWithoutEmptyWebsite();
    void missingProfileRestartsAndAsksToTryAgain();
    void keyboardAloneFillsAndSavesTheForm();

private:
    // Shows the step and waits for the profile load to finish.
    void showStep();
    void type(QLineEdit *field, const QString &text);
    QList<QString> checkedNames();

    OnboardingFixture m_fixture;
    std::unique_ptr<OnboardingFlow> m_flow;
    std::unique_ptr<OnboardingProfileStep> m_step;
};

void OnboardingProfileStepTests::initTestCase()
{
    QVERIFY(m_fixture.start());
}

void OnboardingProfileStepTests::cleanupTestCase()
{
    m_fixture.stop();
}

void OnboardingProfileStepTests::init()
{
    m_fixture.backend().clearRequests();
    m_fixture.backend().on("GET", u"/users/profile"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::profileReply({}, {})));
    m_fixture.backend().on("GET", u"/users/username/availability"_s,
                           FakeBackend::Reply::json(200, R"({"available":true})"));
    m_fixture.backend().on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
    m_fixture.backend().on("POST", u"/users/initialize"_s, FakeBackend::Reply::json(200, R"({"projects":[]})"));
    m_flow = std::make_unique<OnboardingFlow>(m_fixture.account());
}

void OnboardingProfileStepTests::cleanup()
{
    m_step.reset();
    m_flow.reset();
    m_fixture.env().unset("SHOW_ONBOARDING_AGENTS");
}

void OnboardingProfileStepTests::showStep()
{
    m_step = std::make_unique<OnboardingProfileStep>(*m_flow);
    m_step->resize(1100, 600);
    m_step->show();
    m_flow->loadUserData();
    QTRY_VERIFY(!m_fixture.backend().requestsTo(u"/users/profile"_s).isEmpty());
    QTRY_COMPARE(m_step->emailField()->text(), OnboardingFixture::email);
    // The reply is applied in the same turn as the e-mail or just after.
    QTest::qWait(50);
}

void OnboardingProfileStepTests::type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

QList<QString> OnboardingProfileStepTests::checkedNames()
{
    QList<QString> names;
    for (const FakeBackend::Request &request : m_fixture.backend().requestsTo(u"/users/username/availability"_s))
        names << QUrlQuery(request.query).queryItemValue(u"username"_s, QUrl::FullyDecoded);
    return names;
}

void OnboardingProfileStepTests::footerAndButton_data()
{
    QTest::addColumn<QString>("storedUsername");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("username");
    QTest::addColumn<int>("checkStatus");
    QTest::addColumn<QByteArray>("checkBody");
    QTest::addColumn<QString>("footer");
    QTest::addColumn<bool>("enabled");

    const QByteArray free = R"({"available":true})";
    const QByteArray taken = R"({"available":false})";
    QTest::newRow("empty") << QString() << u"Ana"_s << QString() << 200 << free << QString() << false;
    QTest::newRow("blanks only") << QString() << u"Ana"_s << u"   "_s << 200 << free << QString() << false;
    QTest::newRow("free") << QString() << u"Ana"_s << u"ana_lee"_s << 200 << free << u"Username available"_s << true;
    QTest::newRow("free, name blank") << QString() << u"  "_s << u"ana_lee"_s << 200 << free
                                      << u"Username available"_s << false;
    QTest::newRow("taken") << QString() << u"Ana"_s << u"ana_lee"_s << 200 << taken << u"Username not available"_s
                           << false;
    QTest::newRow("400") << QString() << u"Ana"_s << u"a b"_s << 400 << QByteArray() << u"Username not available"_s
                         << false;
    QTest::newRow("backend fails") << QString() << u"Ana"_s << u"ana_lee"_s << 500 << QByteArray("{}")
                                   << u"Unable to verify username"_s << false;
    QTest::newRow("existing, other case") << u"Ana"_s << u"Ana"_s << u"ana"_s << 500 << QByteArray("{}")
                                          << u"Using existing username"_s << true;
}

void OnboardingProfileStepTests::footerAndButton()
{
    QFETCH(QString, storedUsername);
    QFETCH(QString, name);
    QFETCH(QString, username);
    QFETCH(int, checkStatus);
    QFETCH(QByteArray, checkBody);
    QFETCH(QString, footer);
    QFETCH(bool, enabled);

    m_fixture.backend().on("GET", u"/users/profile"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::profileReply({}, storedUsername)));
    m_fixture.backend().on("GET", u"/users/username/availability"_s, FakeBackend::Reply::json(checkStatus, checkBody));
    showStep();
    type(m_step->nameField()->lineEdit(), name);
    type(m_step->usernameField()->lineEdit(), username);

    QTRY_COMPARE(m_step->usernameFooterText(), footer);
    // Past the debounce, nothing changes any more.
    QTest::qWait(450);
    QCOMPARE(m_step->usernameFooterText(), footer);
    QCOMPARE(m_step->button()->isEnabled(), enabled);
    QCOMPARE(m_step->button()->text(), u"Let's Begin"_s);
    if (!storedUsername.isEmpty())
        QVERIFY(checkedNames().isEmpty());
}

void OnboardingProfileStepTests::keystrokesSendOneCheckAfterThePause()
{
    showStep();
    QLineEdit *field = m_step->usernameField()->lineEdit();
    field->setFocus();
    QElapsedTimer sinceLastKey;
    for (const QChar letter : u"kes"_s) {
        QTest::keyClick(field, letter.toLatin1());
        sinceLastKey.start();
        QCOMPARE(m_step->usernameFooterText(), u"Checking availability..."_s);
        QTest::qWait(100);
        QVERIFY(checkedNames().isEmpty());
    }
    QTRY_COMPARE(checkedNames().size(), 1);
    QVERIFY2(sinceLastKey.elapsed() >= 330, qPrintable(QString::number(sinceLastKey.elapsed())));
    QCOMPARE(checkedNames(), QList<QString>{u"kes"_s});
    QTRY_COMPARE(m_step->usernameFooterText(), u"Username available"_s);
    QTest::qWait(400);
    QCOMPARE(checkedNames().size(), 1);
}

void OnboardingProfileStepTests::staleCheckChangesNothing()
{
    // The first name's answer comes late and says "free"; the second, taken,
    // answers at once. Only the latest name may set the line.
    m_fixture.backend().onRequest("GET", u"/users/username/availability"_s, [](const FakeBackend::Request &request) {
        const bool first = QUrlQuery(request.query).queryItemValue(u"username"_s) == u"first"_s;
        FakeBackend::Reply reply = FakeBackend::Reply::json(200, first ? R"({"available":true})" : R"({"available":false})");
        reply.delayMs = first ? 700 : 0;
        return reply;
    });
    showStep();
    type(m_step->usernameField()->lineEdit(), u"first"_s);
    QTRY_COMPARE(checkedNames().size(), 1);
    type(m_step->usernameField()->lineEdit(), u"second"_s);
    QTRY_COMPARE(m_step->usernameFooterText(), u"Username not available"_s);
    QTest::qWait(800);
    QCOMPARE(m_step->usernameFooterText(), u"Username not available"_s);
    QVERIFY(!m_step->button()->isEnabled());
}

void OnboardingProfileStepTests::prefillsFromStoredProfileAndSession()
{
    m_fixture.backend().on("GET", u"/users/profile"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::profileReply(u" Ana Lee "_s, u"Ana"_s,
                                                                                         u" https://ana.dev "_s)));
    showStep();
    QTRY_COMPARE(m_step->nameField()->text(), u"Ana Lee"_s);
    QCOMPARE(m_step->usernameField()->text(), u"Ana"_s);
    QCOMPARE(m_step->websiteField()->text(), u"https://ana.dev"_s);
    QCOMPARE(m_step->emailField()->text(), OnboardingFixture::email);
    QVERIFY(!m_step->emailField()->lineEdit());
    QCOMPARE(m_step->usernameFooterText(), u"Using existing username"_s);
    QVERIFY(m_step->button()->isEnabled());
    // The request carried the session's token.
    const FakeBackend::Request read = m_fixture.backend().requestsTo(u"/users/profile"_s).constLast();
    QVERIFY(read.header("authorization").startsWith("Bearer "));
    QVERIFY(checkedNames().isEmpty());
}

void OnboardingProfileStepTests::lateProfileKeepsWhatTheUserTyped()
{
    FakeBackend::Reply late = FakeBackend::Reply::json(200, OnboardingFixture::profileReply(u"Stored"_s, u"stored"_s,
                                                                                           u"https://stored.dev"_s));
    late.delayMs = 600;
    m_fixture.backend().on("GET", u"/users/profile"_s, late);
    m_step = std::make_unique<OnboardingProfileStep>(*m_flow);
    m_step->show();
    m_flow->loadUserData();
    QTRY_VERIFY(!m_fixture.backend().requestsTo(u"/users/profile"_s).isEmpty());
    type(m_step->nameField()->lineEdit(), u"Typed"_s);
    type(m_step->usernameField()->lineEdit(), u"typed"_s);
    type(m_step->websiteField()->lineEdit(), u"https://typed.dev"_s);

    QTRY_COMPARE(m_flow->originalUsername(), u"stored"_s);
    QCOMPARE(m_step->nameField()->text(), u"Typed"_s);
    QCOMPARE(m_step->usernameField()->text(), u"typed"_s);
    QCOMPARE(m_step->websiteField()->text(), u"https://typed.dev"_s);
    QTRY_COMPARE(m_step->usernameFooterText(), u"Username available"_s);
    // The stored name still counts as the user's own.
    type(m_step->usernameField()->lineEdit(), u"STORED"_s);
    QCOMPARE(m_step->usernameFooterText(), u"Using existing username"_s);
}

void OnboardingProfileStepTests::savesTrimmedValuesWithoutEmptyWebsite()
{
    showStep();
    type(m_step->nameField()->lineEdit(), u"  Ana Lee  "_s);
    type(m_step->usernameField()->lineEdit(), u" ana_lee "_s);
    type(m_step->websiteField()->lineEdit(), u"   "_s);
    QTRY_VERIFY(m_step->button()->isEnabled());
    QTest::mouseClick(m_step->button(), Qt::LeftButton);
    QCOMPARE(m_step->button()->text(), u"Saving..."_s);
    QVERIFY(!m_step->button()->showsArrow());

    QTRY_COMPARE(m_fixture.backend().requestsTo(u"/users/profile"_s).size(), 2);
    const FakeBackend::Request save = m_fixture.backend().requestsTo(u"/users/profile"_s).constLast();
    QCOMPARE(save.method, QByteArray("PATCH"));
    QCOMPARE(save.jsonBody(), (QJsonObject{{u"name"_s, u"Ana Lee"_s}, {u"username"_s, u"ana_lee"_s}}));
    // With the agents step off, onboarding completes straight away.
    QTRY_COMPARE(m_fixture.backend().requestsTo(u"/users/initialize"_s).size(), 1);
}

void OnboardingProfileStepTests::missingProfileRestartsAndAsksToTryAgain()
{
    m_fixture.backend().on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(404, R"({"detail":"gone"})"));
    m_fixture.backend().on("GET", u"/users/profile"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::profileReply(u"Ana"_s, u"ana"_s)));
    showStep();
    QSignalSpy restarts(&m_fixture.account(), &SupabaseService::onboardingRestartRequested);
    LogCapture log;
    QTRY_VERIFY(m_step->button()->isEnabled());
    QTest::mouseClick(m_step->button(), Qt::LeftButton);

    QTRY_COMPARE(m_step->errorLabel()->text(), u"Failed to save. Please try again."_s);
    QCOMPARE(restarts.size(), 1);
    QVERIFY(m_step->errorLabel()->isVisible());
    QVERIFY(!m_flow->isLoading());
    QCOMPARE(m_flow->currentScreen(), int(OnboardingFlow::profileScreen));
    QCOMPARE(m_step->nameField()->text(), u"Ana"_s);
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Auth, u"Failed to save screen 1 data"_s), 1);
    QVERIFY(m_fixture.backend().requestsTo(u"/users/initialize"_s).isEmpty());
    // A change of the user name clears the message.
    type(m_step->usernameField()->lineEdit(), u"ana2"_s);
    QVERIFY(m_step->errorLabel()->isHidden());
}

// Shown, the step takes the first keystroke in the name; Return walks the
// fields and, in the last one, saves.
void OnboardingProfileStepTests::keyboardAloneFillsAndSavesTheForm()
{
    showStep();
    QVERIFY(QTest::qWaitForWindowActive(m_step.get()));
    QCOMPARE(QApplication::focusWidget(), m_step->nameField()->lineEdit());

    // Keys go to whatever has the focus, as the user's do.
    QTest::keyClicks(QApplication::focusWidget(), u"Ana Lee"_s);
    QCOMPARE(m_step->nameField()->text(), u"Ana Lee"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), m_step->usernameField()->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), u"ana_lee"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), m_step->websiteField()->lineEdit());
    QCOMPARE(m_fixture.backend().requestsTo(u"/users/profile"_s).size(), 1);
    QTest::keyClicks(QApplication::focusWidget(), u"ana.dev"_s);
    QTRY_VERIFY(m_step->button()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QTRY_COMPARE(m_fixture.backend().requestsTo(u"/users/profile"_s).size(), 2);
    const FakeBackend::Request save = m_fixture.backend().requestsTo(u"/users/profile"_s).constLast();
    QCOMPARE(save.method, QByteArray("PATCH"));
    QCOMPARE(save.jsonBody().value(u"name"_s).toString(), u"Ana Lee"_s);
    QCOMPARE(save.jsonBody().value(u"username"_s).toString(), u"ana_lee"_s);
}

QTEST_MAIN(OnboardingProfileStepTests)
#include "OnboardingProfileStepTests.moc"
