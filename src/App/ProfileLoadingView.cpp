/*
 * Fills the window while the profile loads: a logo above a loading panel, which is swapped for an
 * error panel whenever the setup reports a failed profile load. refresh reads profileLoadFailed on
 * each change signal and chooses which panel to unhide. The error panel is built lazily, on the
 * first failure or the first request for one of its parts, and is inserted into the same vertical
 * stack right after the loading panel. Its buttons go to the setup's immediate retry and the
 * account's sign-out.
 */
#include "App/ProfileLoadingView.h"

#include "API/Database/SupabaseService.h"
#include "App/UserSessionSetup.h"
#include "UI/DesignSystem/KestrinLogo.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLogoSize = 96;
// Every text label is fixed to this width, so long messages wrap instead of widening the centred
// column.
constexpr int kTextWidth = 420;

QLabel *textLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFixedWidth(kTextWidth);
    label->setStyleSheet(style);
    // Centred in its row the label is given its plain size hint; the height
    // its wrapped lines need at this width has to be asked for.
    label->ensurePolished();
    label->setMinimumHeight(label->heightForWidth(kTextWidth));
    return label;
}

QPushButton *actionButton(const QString &text, bool primary, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(120, 36);
    // A primary button takes the theme's rose fill with dark text; any other takes a translucent
    // white fill with white text.
    const QString background = primary ? KestrinTheme::kestrinRosePrimary().name() : u"rgba(255, 255, 255, 0.12)"_s;
    const QString colour = primary ? KestrinTheme::kestrinMarvoBlack().name() : u"white"_s;
    button->setStyleSheet(u"QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                          " padding: 4px 16px; font-size: 14px; font-weight: 600; }"
                          " QPushButton:focus { outline: none; }"_s.arg(background, colour));
    return button;
}

} // namespace

ProfileLoadingView::ProfileLoadingView(UserSessionSetup &setup, SupabaseService &account, QWidget *parent)
    : QWidget(parent)
    , m_setup(setup)
    , m_account(account)
{
    setObjectName(u"profileLoadingView"_s);
    m_stack = new QVBoxLayout(this);
    // Equal stretches above and below keep the logo and panel block vertically centred.
    m_stack->addStretch(1);

    auto *logo = new QLabel(this);
    logo->setObjectName(u"loadingLogo"_s);
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(KestrinLogo::pixmap(kLogoSize, devicePixelRatioF()));
    m_stack->addWidget(logo);
    m_stack->addSpacing(24);

    m_loadingPanel = new QWidget(this);
    auto *loading = new QVBoxLayout(m_loadingPanel);
    loading->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ProgressSpinner(1.6, m_loadingPanel);
    m_spinner->setObjectName(u"profileSpinner"_s);
    loading->addWidget(m_spinner, 0, Qt::AlignHCenter);
    loading->addSpacing(12);
    loading->addWidget(textLabel(tr("Loading your profile…"), u"color: rgba(255, 255, 255, 0.7); font-size: 14px;"_s,
                                 m_loadingPanel),
                       0, Qt::AlignHCenter);
    m_stack->addWidget(m_loadingPanel, 0, Qt::AlignHCenter);
    m_stack->addStretch(1);

    connect(&m_setup, &UserSessionSetup::profileLoadFailedChanged, this, &ProfileLoadingView::refresh);
    // Applies the current failure state at once, since the signal only reports later changes.
    refresh();
}

void ProfileLoadingView::ensureErrorPanel()
{
    // Built once; later calls return at once, so refresh and every accessor can call it freely.
    if (m_errorPanel)
        return;
    m_errorPanel = new QWidget(this);
    m_errorPanel->setObjectName(u"profileErrorPanel"_s);
    // Starts hidden, so building it for an accessor shows nothing; only refresh unhides it.
    m_errorPanel->hide();
    auto *error = new QVBoxLayout(m_errorPanel);
    error->setContentsMargins(0, 0, 0, 0);
    m_errorTitle = textLabel(tr("Your profile could not be loaded"),
                             u"color: white; font-size: 18px; font-weight: 600;"_s, m_errorPanel);
    m_errorTitle->setObjectName(u"profileErrorTitle"_s);
    error->addWidget(m_errorTitle, 0, Qt::AlignHCenter);
    error->addSpacing(8);
    error->addWidget(textLabel(tr("The Kestrin server did not answer or reported an error. "
                                  "Check your connection and try again; Kestrin also keeps trying on its own."),
                               u"color: rgba(255, 255, 255, 0.7); font-size: 14px;"_s, m_errorPanel),
                     0, Qt::AlignHCenter);
    error->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_signOutButton = actionButton(tr("Sign Out"), false, m_errorPanel);
    m_signOutButton->setObjectName(u"profileSignOutButton"_s);
    buttons->addWidget(m_signOutButton);
    m_tryAgainButton = actionButton(tr("Try Again"), true, m_errorPanel);
    m_tryAgainButton->setObjectName(u"profileTryAgainButton"_s);
    m_tryAgainButton->setDefault(true);
    buttons->addWidget(m_tryAgainButton);
    buttons->addStretch(1);
    error->addLayout(buttons);
    // Where the loading panel stands, which it replaces.
    m_stack->insertWidget(m_stack->indexOf(m_loadingPanel) + 1, m_errorPanel, 0, Qt::AlignHCenter);

    // Connected together with the panel's creation, so repeated ensureErrorPanel calls never add a
    // second connection.
    connect(m_tryAgainButton, &QPushButton::clicked, &m_setup, &UserSessionSetup::retryProfileNow);
    connect(m_signOutButton, &QPushButton::clicked, &m_account, &SupabaseService::signOut);
}

QLabel *ProfileLoadingView::errorTitle()
{
    ensureErrorPanel();
    return m_errorTitle;
}

QPushButton *ProfileLoadingView::tryAgainButton()
{
    ensureErrorPanel();
    return m_tryAgainButton;
}

QPushButton *ProfileLoadingView::signOutButton()
{
    ensureErrorPanel();
    return m_signOutButton;
}

bool ProfileLoadingView::isShowingError() const
{
    // False before the panel exists; isHidden rather than isVisible, so the answer holds even
    // while the view itself is not shown.
    return m_errorPanel && !m_errorPanel->isHidden();
}

void ProfileLoadingView::refresh()
{
    const bool failed = m_setup.profileLoadFailed();
    if (failed)
        ensureErrorPanel();
    // With no failure only the loading panel is unhidden; after a failure the loading panel hides
    // and the error panel shows in its place.
    m_loadingPanel->setHidden(failed);
    if (m_errorPanel)
        m_errorPanel->setHidden(!failed);
    // Focus moves to Try Again only while the view is visible, so Space then retries.
    if (failed && isVisible())
        m_tryAgainButton->setFocus();
}
