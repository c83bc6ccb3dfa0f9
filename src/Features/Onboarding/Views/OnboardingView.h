#pragma once

#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/Views/OnboardingAgentsStep.h"
#include "Features/Onboarding/Views/OnboardingLoadingOverlay.h"
#include "Features/Onboarding/Views/OnboardingProfileStep.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class SupabaseService;

// The first-run screens of a signed-in user without a user name: the
// profile step, then (where SHOW_ONBOARDING_AGENTS is on) the Gmail step,
// over the onboarding backdrop; a loading overlay covers everything while
// the backend is asked. Completion is announced with "onboardingCompleted";
// the shell then decides what to show.
class OnboardingView : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingView(SupabaseService &account, QWidget *parent = nullptr);
    OnboardingView(SupabaseService &account, OnboardingFlow::Timing timing,
                   OnboardingAgentsStep::IconLoader iconLoader, const QString &videoPath, QWidget *parent = nullptr);

    OnboardingFlow &flow() { return *m_flow; }
    // The step on screen; one of them is null.
    OnboardingProfileStep *profileStep() const { return m_profileStep; }
    OnboardingAgentsStep *agentsStep() const { return m_agentsStep; }
    // Null while nothing is being waited for.
    OnboardingLoadingOverlay *loadingOverlay() const { return m_overlay; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildContent();
    void showCurrentStep();
    void refreshOverlay();

    OnboardingFlow *m_flow = nullptr;
    OnboardingAgentsStep::IconLoader m_iconLoader;
    QVBoxLayout *m_stepSlot = nullptr;
    QPointer<OnboardingProfileStep> m_profileStep;
    QPointer<OnboardingAgentsStep> m_agentsStep;
    QPointer<OnboardingLoadingOverlay> m_overlay;
};
