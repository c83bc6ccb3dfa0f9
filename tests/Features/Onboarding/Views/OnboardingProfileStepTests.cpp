/*
 * Exercises OnboardingProfileStep, bound to an OnboardingFlow, against the fixture's fake backend.
 * It covers the fields filled from the stored profile, the debounced username availability check
 * with the footer and button it drives, the save through PATCH followed by initialization, and
 * access by keyboard and screen reader. init installs successful default replies and a fresh flow.
 * showStep builds the step, starts loadUserData and waits until the e-mail appears, so tests call
 * it before typing. cleanup destroys the step before the flow it was built on.
 */
#include "../OnboardingFixture.h"

#include "LogCapture.h"

#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/Views/OnboardingProfileStep.h"
#include "Features/Onboarding/Views/StandardButton.h"
#include "Features/Onboarding/Views/UnderlinedTextField.h"
#include "UI/DesignSystem/ReturnActivatesButtons.h"

#include <QAccessible>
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
    void stepByKeyboard_data();
    void stepByKeyboard();
    void everyStopIsNamed();

private:
    // Shows the step and waits for the profile load to finish.
    void showStep();
    // Selects the whole field first so the typed text replaces any prefilled value; an empty text
    // is sent as one Backspace, which deletes the selection, because keyClicks with an empty
    // string sends no key.
    void type(QLineEdit *field, const QString &text);
    // Usernames sent to the availability endpoint, in request order, taken from each request's
    // query.
    QList<QString> checkedNames();

    OnboardingFixture m_fixture;
    std::unique_ptr<OnboardingFlow> m_flow;
    // The step is built on *m_flow, so it must be destroyed before the flow; cleanup resets it
    // first.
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
    // Defaults for every test: an empty profile, every username free, saves succeed and
    // initialization returns no projects.
    m_fixture.backend().on("GET", u"/users/profile"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::profileReply({}, {})));
    m_fixture.backend().on("GET", u"/users/username/availability"_s,
                           FakeBackend::Reply::json(200, R"({"available":true})"));
    m_fixture.backend().on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
    m_fixture.backend().on("POST", u"/users/initialize"_s, FakeBackend::Reply::json(200, R"({"projects":[]})"));
    // A fresh flow per test, so no loaded profile or username state carries over between rows.
    m_flow = std::make_unique<OnboardingFlow>(m_fixture.account());
}

void OnboardingProfileStepTests::cleanup()
{
    m_step.reset();
    m_flow.reset();
    // Clears the agents-step switch in case a test set it, so every test starts with the agents
    // step off.
    m_fixture.env().unset("SHOW_ONBOARDING_AGENTS");
}

void OnboardingProfileStepTests::showStep()
{
    m_step = std::make_unique<OnboardingProfileStep>(*m_flow);
    m_step->resize(1100, 600);
    m_step->show();
    m_flow->loadUserData();
    // Waits first for the profile read to be sent, then for the e-mail to show in its field.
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
    // Empty or blank usernames show no footer at all and keep the button off.
    QTest::newRow("empty") << QString() << u"Ana"_s << QString() << 200 << free << QString() << false;
    QTest::newRow("blanks only") << QString() << u"Ana"_s << u"   "_s << 200 << free << QString() << false;
    QTest::newRow("free") << QString() << u"Ana"_s << u"ana_lee"_s << 200 << free << u"Username available"_s << true;
    // A free username is not enough: a blank name still keeps the button disabled.
    QTest::newRow("free, name blank") << QString() << u"  "_s << u"ana_lee"_s << 200 << free
                                      << u"Username available"_s << false;
    QTest::newRow("taken") << QString() << u"Ana"_s << u"ana_lee"_s << 200 << taken << u"Username not available"_s
                           << false;
    // A 400 answer reads as taken, while the 500 row gets its own message and also disables the
    // button.
    QTest::newRow("400") << QString() << u"Ana"_s << u"a b"_s << 400 << QByteArray() << u"Username not available"_s
                         << false;
    QTest::newRow("backend fails") << QString() << u"Ana"_s << u"ana_lee"_s << 500 << QByteArray("{}")
                                   << u"Unable to verify username"_s << false;
    // The stored "Ana" matches the typed "ana" regardless of case, so the step uses it without a
    // check; the 500 set up here would fail a check, and the test asserts that none was sent.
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

    // The footer may pass through the checking text first, so this waits for the final one.
    QTRY_COMPARE(m_step->usernameFooterText(), footer);
    // Past the debounce, nothing changes any more.
    QTest::qWait(450);
    QCOMPARE(m_step->usernameFooterText(), footer);
    QCOMPARE(m_step->button()->isEnabled(), enabled);
    QCOMPARE(m_step->button()->text(), u"Let's Begin"_s);
    // With a stored username in play, no availability request may have been sent at all.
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
        // The 100 ms between keys is shorter than the pause before a check, so no request goes out
        // while typing.
        QTest::keyClick(field, letter.toLatin1());
        sinceLastKey.start();
        // The footer switches to the checking text at once on each key, before any request is
        // sent.
        QCOMPARE(m_step->usernameFooterText(), u"Checking availability..."_s);
        QTest::qWait(100);
        QVERIFY(checkedNames().isEmpty());
    }
    QTRY_COMPARE(checkedNames().size(), 1);
    // The delay is measured from the last key, which shows that the pause restarts on each
    // keystroke rather than running from the first.
    QVERIFY2(sinceLastKey.elapsed() >= 330, qPrintable(QString::number(sinceLastKey.elapsed())));
    // Only the full name "kes" is checked, never the partial "k" or "ke".
    QCOMPARE(checkedNames(), QList<QString>{u"kes"_s});
    QTRY_COMPARE(m_step->usernameFooterText(), u"Username available"_s);
    QTest::qWait(400);
    // No second check follows once the answer is in.
    QCOMPARE(checkedNames().size(), 1);
}

void OnboardingProfileStepTests::staleCheckChangesNothing()
{
    // The first name's answer comes late and says "free"; the second, taken,
    // answers at once. Only the latest name may set the line.
    m_fixture.backend().onRequest("GET", u"/users/username/availability"_s, [](const FakeBackend::Request &request) {
        // Only the name "first" gets the late, free answer; every other name is answered at once
        // as taken.
        const bool first = QUrlQuery(request.query).queryItemValue(u"username"_s) == u"first"_s;
        FakeBackend::Reply reply = FakeBackend::Reply::json(200, first ? R"({"available":true})" : R"({"available":false})");
        reply.delayMs = first ? 700 : 0;
        return reply;
    });
    showStep();
    type(m_step->usernameField()->lineEdit(), u"first"_s);
    // Waits until the check for "first" has gone out, so its late reply is really in flight when
    // the name changes.
    QTRY_COMPARE(checkedNames().size(), 1);
    type(m_step->usernameField()->lineEdit(), u"second"_s);
    QTRY_COMPARE(m_step->usernameFooterText(), u"Username not available"_s);
    // 800 ms passes the 700 ms delay, so the stale free answer has arrived and must have been
    // dropped.
    QTest::qWait(800);
    QCOMPARE(m_step->usernameFooterText(), u"Username not available"_s);
    QVERIFY(!m_step->button()->isEnabled());
}

void OnboardingProfileStepTests::prefillsFromStoredProfileAndSession()
{
    // The stored values carry surrounding spaces, which the fields are expected to show trimmed.
    m_fixture.backend().on("GET", u"/users/profile"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::profileReply(u" Ana Lee "_s, u"Ana"_s,
                                                                                         u" https://ana.dev "_s)));
    showStep();
    QTRY_COMPARE(m_step->nameField()->text(), u"Ana Lee"_s);
    QCOMPARE(m_step->usernameField()->text(), u"Ana"_s);
    QCOMPARE(m_step->websiteField()->text(), u"https://ana.dev"_s);
    QCOMPARE(m_step->emailField()->text(), OnboardingFixture::email);
    // The e-mail field has no line edit, so the user cannot change it here.
    QVERIFY(!m_step->emailField()->lineEdit());
    // A stored username needs no check, so the footer says so and the button is enabled at once.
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
    // 600 ms leaves time to type into all three fields before the profile arrives.
    late.delayMs = 600;
    m_fixture.backend().on("GET", u"/users/profile"_s, late);
    // Built by hand rather than through showStep, which would wait for the slow reply before
    // anything is typed.
    m_step = std::make_unique<OnboardingProfileStep>(*m_flow);
    m_step->show();
    m_flow->loadUserData();
    QTRY_VERIFY(!m_fixture.backend().requestsTo(u"/users/profile"_s).isEmpty());
    type(m_step->nameField()->lineEdit(), u"Typed"_s);
    type(m_step->usernameField()->lineEdit(), u"typed"_s);
    type(m_step->websiteField()->lineEdit(), u"https://typed.dev"_s);

    // originalUsername taking the stored value shows that the late reply has been applied.
    QTRY_COMPARE(m_flow->originalUsername(), u"stored"_s);
    QCOMPARE(m_step->nameField()->text(), u"Typed"_s);
    QCOMPARE(m_step->usernameField()->text(), u"typed"_s);
    QCOMPARE(m_step->websiteField()->text(), u"https://typed.dev"_s);
    // "typed" differs from the stored name, so it goes through the check and is reported free.
    QTRY_COMPARE(m_step->usernameFooterText(), u"Username available"_s);
    // The stored name still counts as the user's own.
    type(m_step->usernameField()->lineEdit(), u"STORED"_s);
    // Compared without waiting: a match with the stored name, ignoring case, is decided at once,
    // with no request.
    QCOMPARE(m_step->usernameFooterText(), u"Using existing username"_s);
}

void OnboardingProfileStepTests::savesTrimmedValuesWithoutEmptyWebsite()
{
    showStep();
    type(m_step->nameField()->lineEdit(), u"  Ana Lee  "_s);
    type(m_step->usernameField()->lineEdit(), u" ana_lee "_s);
    // A blank website is expected to be left out of the save entirely.
    type(m_step->websiteField()->lineEdit(), u"   "_s);
    QTRY_VERIFY(m_step->button()->isEnabled());
    QTest::mouseClick(m_step->button(), Qt::LeftButton);
    // The label changes and the arrow hides in the same turn as the click, before the save is
    // answered.
    QCOMPARE(m_step->button()->text(), u"Saving..."_s);
    QVERIFY(!m_step->button()->showsArrow());

    // Two requests to the profile path: the GET from loading and the PATCH from the save.
    QTRY_COMPARE(m_fixture.backend().requestsTo(u"/users/profile"_s).size(), 2);
    const FakeBackend::Request save = m_fixture.backend().requestsTo(u"/users/profile"_s).constLast();
    QCOMPARE(save.method, QByteArray("PATCH"));
    // Both values are trimmed, and a blank website leaves no website key at all.
    QCOMPARE(save.jsonBody(), (QJsonObject{{u"name"_s, u"Ana Lee"_s}, {u"username"_s, u"ana_lee"_s}}));
    // With the agents step off, onboarding completes straight away.
    QTRY_COMPARE(m_fixture.backend().requestsTo(u"/users/initialize"_s).size(), 1);
}

void OnboardingProfileStepTests::missingProfileRestartsAndAsksToTryAgain()
{
    // The save fails with 404, while the stored profile still loads, so the button can be enabled
    // without typing.
    m_fixture.backend().on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(404, R"({"detail":"gone"})"));
    m_fixture.backend().on("GET", u"/users/profile"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::profileReply(u"Ana"_s, u"ana"_s)));
    showStep();
    // The spy is made before the click so that the restart request the failed save triggers is
    // counted.
    QSignalSpy restarts(&m_fixture.account(), &SupabaseService::onboardingRestartRequested);
    LogCapture log;
    QTRY_VERIFY(m_step->button()->isEnabled());
    QTest::mouseClick(m_step->button(), Qt::LeftButton);

    QTRY_COMPARE(m_step->errorLabel()->text(), u"Failed to save. Please try again."_s);
    QCOMPARE(restarts.size(), 1);
    QVERIFY(m_step->errorLabel()->isVisible());
    QVERIFY(!m_flow->isLoading());
    // The flow stays on the profile screen and is no longer loading, so the user can press again.
    QCOMPARE(m_flow->currentScreen(), int(OnboardingFlow::profileScreen));
    QCOMPARE(m_step->nameField()->text(), u"Ana"_s);
    // Exactly one Auth error with this text is logged for the failed save.
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Auth, u"Failed to save screen 1 data"_s), 1);
    // A failed save never moves on to initialization.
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
    // Focus lands in the name field once the window is active, with no click.
    QCOMPARE(QApplication::focusWidget(), m_step->nameField()->lineEdit());

    // Keys go to whatever has the focus, as the user's do.
    QTest::keyClicks(QApplication::focusWidget(), u"Ana Lee"_s);
    QCOMPARE(m_step->nameField()->text(), u"Ana Lee"_s);
    // Return in the name field moves the focus to the next field rather than saving.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), m_step->usernameField()->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), u"ana_lee"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), m_step->websiteField()->lineEdit());
    // Still only the load's read: Return in the username field sent no save.
    QCOMPARE(m_fixture.backend().requestsTo(u"/users/profile"_s).size(), 1);
    QTest::keyClicks(QApplication::focusWidget(), u"ana.dev"_s);
    // Name and username are set, so the button turns on; Return in the website field then saves.
    QTRY_VERIFY(m_step->button()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QTRY_COMPARE(m_fixture.backend().requestsTo(u"/users/profile"_s).size(), 2);
    const FakeBackend::Request save = m_fixture.backend().requestsTo(u"/users/profile"_s).constLast();
    QCOMPARE(save.method, QByteArray("PATCH"));
    QCOMPARE(save.jsonBody().value(u"name"_s).toString(), u"Ana Lee"_s);
    QCOMPARE(save.jsonBody().value(u"username"_s).toString(), u"ana_lee"_s);
}

// From the name field the step gives itself, by keys alone: Tab and
// Shift+Tab walk the fields and reach the button once the form is filled,
// which Return or Space presses. Expected: the focused field's label, or
// "PATCH /users/profile" (the save reached the backend).
void OnboardingProfileStepTests::stepByKeyboard_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::newRow("arrival: the name") << QString() << u"Name"_s;
    QTest::newRow("Tab: the username") << u"Tab"_s << u"Username"_s;
    QTest::newRow("then the website") << u"Tab Tab"_s << u"Website"_s;
    QTest::newRow("then the button") << u"Tab Tab Tab"_s << u"profileStepButton"_s;
    QTest::newRow("Shift+Tab back") << u"Tab Tab Backtab"_s << u"Username"_s;
    QTest::newRow("Space on the button saves") << u"Tab Tab Tab Space"_s << u"PATCH /users/profile"_s;
    QTest::newRow("Return on the button saves") << u"Tab Tab Tab Return"_s << u"PATCH /users/profile"_s;
}

void OnboardingProfileStepTests::stepByKeyboard()
{
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    // Makes Return press a focused button, which the Return row needs.
    ReturnActivatesButtons::install();
    showStep();
    QVERIFY(QTest::qWaitForWindowActive(m_step.get()));
    QTest::keyClicks(m_step->nameField()->lineEdit(), u"Ana Lee"_s);
    QTest::keyClicks(m_step->usernameField()->lineEdit(), u"ana_lee"_s);
    QTRY_VERIFY(m_step->button()->isEnabled());
    // TabFocusReason makes the starting focus look like an arrival by keyboard.
    m_step->nameField()->lineEdit()->setFocus(Qt::TabFocusReason);
    for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts)) {
        const Qt::Key code = key == u"Tab"_s ? Qt::Key_Tab
            : key == u"Backtab"_s            ? Qt::Key_Backtab
            : key == u"Space"_s              ? Qt::Key_Space
                                             : Qt::Key_Return;
        // Backtab is sent with Shift held, as a real Shift+Tab arrives.
        QTest::keyClick(QApplication::focusWidget(), code, code == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget *focused = QApplication::focusWidget();
        // After every key the focus must stay on a visible widget inside the step.
        QVERIFY2(focused && focused->isVisible() && m_step->isAncestorOf(focused), qPrintable(key));
    }
    // The save rows check the backend instead of the focus, since the focused widget after a save
    // is not fixed here.
    if (expected.startsWith(u"PATCH "_s)) {
        QTRY_VERIFY(std::any_of(m_fixture.backend().requests().cbegin(), m_fixture.backend().requests().cend(),
                                [](const FakeBackend::Request &request) {
                                    return request.method == "PATCH" && request.path == u"/users/profile"_s;
                                }));
        return;
    }
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    // Matched by object name, which the rows give as each field's label and as profileStepButton
    // for the button.
    QCOMPARE(focused->objectName(), expected);
}

// Every control the keyboard reaches says what it is for to a screen reader.
void OnboardingProfileStepTests::everyStopIsNamed()
{
    showStep();
    QTest::keyClicks(m_step->nameField()->lineEdit(), u"Ana Lee"_s);
    QTest::keyClicks(m_step->usernameField()->lineEdit(), u"ana_lee"_s);
    QTRY_VERIFY(m_step->button()->isEnabled());
    QStringList unnamed;
    for (QWidget *widget : m_step->findChildren<QWidget *>()) {
        // Only widgets the keyboard can reach count: those that are visible and take Tab focus.
        if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
        // Generic names such as "ok", "button" or "field", in any case, count as unnamed.
        if (name.isEmpty() || QStringList{u"ok"_s, u"button"_s, u"field"_s}.contains(name.toLower()))
            unnamed << widget->objectName() + u" \""_s + name + u'"';
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
    // The username line edit itself must carry the name, not only the field around it.
    QCOMPARE(QAccessible::queryAccessibleInterface(m_step->usernameField()->lineEdit())->text(QAccessible::Name),
             u"Username"_s);
}

QTEST_MAIN(OnboardingProfileStepTests)
#include "OnboardingProfileStepTests.moc"
