/*
 * Hosts the onboarding flow: the backdrop view holds a scroll area with the logo and a slot for
 * the current step. On each screen change the old step widget is deleted and the one for the
 * flow's current screen is built in the slot; the flow's changed signal shows, updates or removes
 * the loading overlay. Showing the view asks the flow to load the user's data, and hiding it
 * cancels a username check.
 */
#include "Features/Onboarding/Views/OnboardingView.h"

#include "Features/Onboarding/OnboardingResources.h"
#include "Features/Onboarding/Views/OnboardingBackgroundView.h"
#include "Features/Onboarding/Views/OnboardingLoadingOverlay.h"
#include "Features/Onboarding/Views/OnboardingProfileStep.h"

#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

OnboardingView::OnboardingView(SupabaseService &account, QWidget *parent)
    : OnboardingView(account, OnboardingFlow::Timing{}, {}, OnboardingResources::backgroundVideoPath(), parent)
{
}

OnboardingView::OnboardingView(SupabaseService &account, OnboardingFlow::Timing timing,
                               OnboardingAgentsStep::IconLoader iconLoader, const QString &videoPath,
                               QWidget *parent)
    : QWidget(parent)
    , m_flow(new OnboardingFlow(account, timing, this))
    , m_iconLoader(std::move(iconLoader))
{
    setObjectName(u"OnboardingView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // buildContent() must run before the connections below, since showCurrentStep() needs the step
    // slot it creates.
    layout->addWidget(new OnboardingBackgroundView(buildContent(), videoPath, this));

    connect(m_flow, &OnboardingFlow::currentScreenChanged, this, &OnboardingView::showCurrentStep);
    connect(m_flow, &OnboardingFlow::changed, this, &OnboardingView::refreshOverlay);
    // Called once here so the first screen shows without waiting for a signal.
    showCurrentStep();
}

QWidget *OnboardingView::buildContent()
{
    // Parentless until the scroll area takes it; the scroll area in turn goes to the backdrop
    // view.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 40, 0, 0);
    auto *logo = new QLabel(content);
    const QImage image = OnboardingResources::logoImage(200);
    if (!image.isNull())
        logo->setPixmap(QPixmap::fromImage(image));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_stepSlot = new QVBoxLayout;
    m_stepSlot->setSpacing(0);
    column->addLayout(m_stepSlot);
    column->addStretch(1);
    // On a short screen (2x scale, a small laptop) the steps scroll rather
    // than squeeze their fields below the height of their text.
    auto *scroller = new QScrollArea;
    scroller->setObjectName(u"onboardingScroller"_s);
    // Resizable, so the content fills the viewport when there is room and scrolls only when its
    // minimum height does not fit.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroller->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroller->setWidget(content);
    return scroller;
}

void OnboardingView::showCurrentStep()
{
    // Deleting a null step does nothing, and each QPointer resets to null once its widget goes, so
    // at most one step lives in the slot.
    delete m_profileStep;
    delete m_agentsStep;
    QWidget *host = m_stepSlot->parentWidget();
    if (m_flow->currentScreen() == OnboardingFlow::profileScreen) {
        m_profileStep = new OnboardingProfileStep(*m_flow, host);
        m_stepSlot->addWidget(m_profileStep);
    } else if (m_flow->currentScreen() == OnboardingFlow::agentsScreen) {
        m_agentsStep = new OnboardingAgentsStep(*m_flow, m_iconLoader, host);
        m_stepSlot->addWidget(m_agentsStep);
    }
    // The overlay's message depends on the screen, so it is refreshed after each change.
    refreshOverlay();
}

void OnboardingView::refreshOverlay()
{
    if (!m_flow->isLoading()) {
        delete m_overlay;
        return;
    }
    const QString message = m_flow->currentScreen() == OnboardingFlow::profileScreen ? u"Saving your profile..."_s
                                                                                      : u"Just a moment..."_s;
    if (!m_overlay) {
        m_overlay = new OnboardingLoadingOverlay(message, this);
        m_overlay->show();
    } else {
        m_overlay->setMessage(message);
    }
    // Raised on every refresh so it stays above this view's other children.
    m_overlay->raise();
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows asked for by the program, not window-system ones such as restoring a minimised
    // window, reload the data.
    if (!event->spontaneous())
        m_flow->loadUserData();
}

void OnboardingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_flow->cancelUsernameCheck();
}
