/*
 * Needs onboarding when the user or the username is missing, or when the username trims to empty.
 */
#include "Features/Onboarding/OnboardingCoordinator.h"

#include "KestrinShared/Models/User.h"

OnboardingDecision OnboardingCoordinator::determineFlow(const std::optional<User> &user)
{
    if (!user || !user->username())
        return OnboardingDecision{true};
    return OnboardingDecision{user->username()->trimmed().isEmpty()};
}
