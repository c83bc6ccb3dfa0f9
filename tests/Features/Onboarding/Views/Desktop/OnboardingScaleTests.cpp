#include "../../OnboardingFixture.h"

#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/Views/OnboardingAgentsStep.h"
#include "Features/Onboarding/Views/OnboardingProfileStep.h"
#include "Features/Onboarding/Views/OnboardingView.h"
#include "Features/Onboarding/Views/UnderlinedTextField.h"

#include "LayoutAudit.h"

#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Each onboarding step as it is seen at twice the scale on a 1600 x 1000
// screen (800 x 500 points): nothing lies outside its parent or the screen,
// no text is cut without an ellipsis, and the fields keep the height of
// their text, the typed username legible.
class OnboardingScaleTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        m_fixture.backend().on("GET", u"/users/profile"_s,
                               FakeBackend::Reply::json(200, OnboardingFixture::profileReply({}, {})));
        m_fixture.backend().on("GET", u"/users/username/availability"_s,
                               FakeBackend::Reply::json(200, "{\"available\":true}"));
        m_fixture.backend().on("GET", u"/apps"_s,
                               FakeBackend::Reply::json(200, OnboardingFixture::appsReply({{u"gmail"_s, false}})));
    }

    void cleanupTestCase() { m_fixture.stop(); }

    void profileStepFits()
    {
        auto *view = new OnboardingView(m_fixture.account());
        std::unique_ptr<QWidget> window = fullScreenWindow(view);
        QTRY_VERIFY(view->profileStep());
        QLineEdit *username = view->profileStep()->usernameField()->lineEdit();
        QTest::keyClicks(username, u"ana_lee_the_second"_s);
        QTRY_COMPARE(view->profileStep()->usernameField()->text(), u"ana_lee_the_second"_s);
        QVERIFY2(username->height() >= username->fontMetrics().height() + 8, qPrintable(QString::number(username->height())));
        expectNoFaults(window.get());
    }

    void agentsStepFits()
    {
        OnboardingFlow flow(m_fixture.account());
        auto *step = new OnboardingAgentsStep(flow, {});
        std::unique_ptr<QWidget> window = fullScreenWindow(step);
        QTRY_VERIFY(!flow.apps().isEmpty());
        expectNoFaults(window.get());
    }

private:
    // A frameless window over the whole of the screen's room, as the
    // program's window is at most.
    static std::unique_ptr<QWidget> fullScreenWindow(QWidget *content)
    {
        auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(content);
        window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

    static void expectNoFaults(QWidget *window)
    {
        QVERIFY(window);
        const QStringList faults = LayoutAudit::faults(window);
        for (const QString &fault : faults)
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(u"%1 faults"_s.arg(faults.size())));
    }

    OnboardingFixture m_fixture;
};

QTEST_MAIN(OnboardingScaleTests)
#include "OnboardingScaleTests.moc"
