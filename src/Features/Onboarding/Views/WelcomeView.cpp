#include "Features/Onboarding/Views/WelcomeView.h"

#include "API/Database/SupabaseService.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

WelcomeView::WelcomeView(SupabaseService &account, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
{
    setObjectName(QStringLiteral("WelcomeView"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);

    auto *title = new QLabel(tr("Welcome to Kestrin"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 28px; font-weight: 600;"));
    layout->addWidget(title);

    m_signInButton = new QPushButton(tr("Sign in with Google"), this);
    m_signInButton->setObjectName(QStringLiteral("signInWithGoogleButton"));
    m_signInButton->setCursor(Qt::PointingHandCursor);
    m_signInButton->setMinimumWidth(240);
    layout->addSpacing(16);
    layout->addWidget(m_signInButton, 0, Qt::AlignHCenter);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("signInErrorLabel"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #ff6b6b;"));
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    layout->addStretch(1);

    connect(m_signInButton, &QPushButton::clicked, this, [this] { signIn(); });
}

QString WelcomeView::errorText() const
{
    return m_errorLabel->text();
}

QCoro::Task<> WelcomeView::signIn()
{
    // The view may be gone by the time the browser has been asked.
    QPointer<WelcomeView> self(this);
    m_errorLabel->hide();
    m_errorLabel->clear();
    QString failure;
    try {
        QCoro::Task<> opening = m_account.signInWithGoogle();
        co_await std::move(opening);
    } catch (const KestrinError &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure.isEmpty() || !self)
        co_return;
    KLOG_ERROR(Auth, QStringLiteral("Sign-in could not start: ") + failure);
    m_errorLabel->setText(failure);
    m_errorLabel->show();
}
