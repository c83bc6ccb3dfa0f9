#pragma once

#include "Features/Onboarding/OnboardingDecision.h"

#include <optional>

class User;

// Decides whether a user still has to go through onboarding. Pure: the same
// profile always gives the same decision.
class OnboardingCoordinator
{
public:
    OnboardingCoordinator() = delete;

    // A profile needs onboarding when it is absent, or its username is absent
    // or blank once white space and line breaks are trimmed.
    static OnboardingDecision determineFlow(const std::optional<User> &user);
};
