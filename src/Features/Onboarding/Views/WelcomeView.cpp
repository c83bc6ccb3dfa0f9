/*
 * Builds the signed-out screen: a backdrop view whose content column holds the logo between two
 * stretches, the sign-in button and a hidden error label. Each button press runs runSignIn as a
 * coroutine. It clears the old error, awaits the account service's sign-in start, and on a
 * reported failure logs it and shows the description under the button, provided the view still
 * exists.
 */
#include "Features/Onboarding/Views/WelcomeView.h"

#include "API/Backend/ResultOf.h"
#include "API/Database/SupabaseService.h"
#include "Features/Onboarding/OnboardingResources.h"
#include "Features/Onboarding/Views/CachedPushButton.h"
#include "Features/Onboarding/Views/OnboardingBackgroundView.h"
#include "Features/Onboarding/Views/OnboardingFonts.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Delegates with the shipped background video path.
WelcomeView::WelcomeView(SupabaseService &account, QWidget *parent)
    : WelcomeView(account, OnboardingResources::backgroundVideoPath(), parent)
{
}

WelcomeView::WelcomeView(SupabaseService &account, const QString &videoPath, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
{
    setObjectName(u"WelcomeView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content is built as a child of the backdrop before it is handed over.
    auto *background = new OnboardingBackgroundView(nullptr, videoPath, this);
    background->setContent(buildContent(background));
    layout->addWidget(background);
}

QWidget *WelcomeView::buildContent(QWidget *parent)
{
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Equal stretches above and below the logo keep it centred in the space above the button.
    column->addStretch(1);

    auto *logo = new QLabel(content);
    logo->setObjectName(u"welcomeLogo"_s);
    const QImage image = OnboardingResources::logoImage(450);
    // A missing logo image leaves the label empty instead of failing.
    if (!image.isNull())
        logo->setPixmap(QPixmap::fromImage(image));
    logo->setContentsMargins(0, 60, 0, 0);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Over the video it is repainted with every frame.
    m_signInButton = new CachedPushButton(u"Continue with Google"_s, content);
    // The focus ring follows the capsule.
    m_signInButton->setProperty("focusRingRadius", -1);
    m_signInButton->setObjectName(u"signInWithGoogleButton"_s);
    m_signInButton->setFont(OnboardingFonts::system(15, QFont::Medium));
    m_signInButton->setCursor(Qt::PointingHandCursor);
    m_signInButton->setFlat(true);
    // Translucent white fill and border over the video; pressing only brightens the fill.
    m_signInButton->setStyleSheet(u"QPushButton { color: white; background: rgba(255, 255, 255, 38);"
                                  " border: 0.5px solid rgba(255, 255, 255, 64); border-radius: 21px;"
                                  " padding: 12px 32px; }"
                                  "QPushButton:pressed { background: rgba(255, 255, 255, 56); }"_s);
    // Each click starts a new attempt; nothing blocks a second press while one is pending.
    connect(m_signInButton, &QPushButton::clicked, this, &WelcomeView::signInWithGoogle);
    column->addWidget(m_signInButton, 0, Qt::AlignHCenter);

    m_errorLabel = new QLabel(content);
    m_errorLabel->setObjectName(u"signInErrorLabel"_s);
    // Plain text, so an error description containing markup is shown literally.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(u"color: #ff6b6b; background: transparent; padding-top: 12px;"_s);
    // Hidden until a sign-in fails; while hidden, the layout gives it no space.
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    column->addSpacing(80);
    return content;
}

QString WelcomeView::errorText() const
{
    // Empty again once a new attempt starts, since runSignIn clears the label first.
    return m_errorLabel->text();
}

void WelcomeView::signInWithGoogle()
{
    // The task is not awaited: the coroutine runs until its first suspension and then finishes on
    // its own.
    runSignIn();
}

QCoro::Task<> WelcomeView::runSignIn()
{
    // The view may be gone by the time the browser has been asked.
    QPointer<WelcomeView> self(this);
    // Cleared before the await, so a second press removes the previous error at once.
    m_errorLabel->hide();
    m_errorLabel->clear();
    QCoro::Task<BackendResult<std::monostate>> opening = resultOf(m_account.signInWithGoogle());
    const BackendResult<std::monostate> outcome = co_await std::move(opening);
    const QString failure = outcome.errorDescription();
    // An empty description counts as success, since the sign-in goes on in the browser, outside
    // this view.
    if (failure.isEmpty())
        co_return;
    KLOG_ERROR(Auth, u"Google OAuth failed: "_s + failure);
    // The failure is logged even when the view is gone; only the label needs the view.
    if (!self)
        co_return;
    m_errorLabel->setText(failure);
    m_errorLabel->show();
}
