#include "LogCapture.h"
#include "OpenedLinks.h"
#include "ScopedEnv.h"

#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"
#include "Features/Onboarding/Views/OnboardingBackgroundView.h"
#include "Features/Onboarding/Views/WelcomeView.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The welcome screen when the sign-in cannot start: the reason in a short
// red line, logged, and the button still usable.
class WelcomeViewTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failedSignInKeepsTheScreenUsable();
};

void WelcomeViewTests::failedSignInKeepsTheScreenUsable()
{
    ScopedEnv env;
    // No usable project: the sign-in address cannot be made.
    env.set("SUPABASE_URL", "not a url");
    env.set("SUPABASE_KEY", "");
    QTemporaryDir vault;
    StoredSessionVault::Options options;
    options.folder = vault.path();
    options.useKeyring = false;
    SupabaseService account(std::make_unique<StoredSessionVault>(options));
    QSignalSpy restored(&account, &SupabaseService::restoreFinished);
    QVERIFY(restored.wait(10'000));

    OpenedLinks links;
    LogCapture log;
    WelcomeView view(account, QString());
    view.resize(1100, 600);
    view.show();
    QCOMPARE(view.signInButton()->text(), u"Continue with Google"_s);
    QVERIFY(view.findChild<OnboardingBackgroundView *>()->isShowingStill());

    // Each press fails anew and is logged twice: by the account service and by the screen.
    for (int press = 1; press <= 2; ++press) {
        QTest::mouseClick(view.signInButton(), Qt::LeftButton);
        QTRY_VERIFY(!view.errorText().isEmpty());
        const QStringList errors = log.messages(Logger::Level::Error, Logger::Category::Auth);
        QTRY_COMPARE(std::count_if(errors.begin(), errors.end(),
                                   [](const QString &line) { return line.startsWith(u"Google OAuth failed: "_s); }),
                     2 * press);
    }
    QVERIFY(view.signInButton()->isEnabled());
    QVERIFY(links.opened.isEmpty());
}

QTEST_MAIN(WelcomeViewTests)
#include "WelcomeViewTests.moc"
