#pragma once

// What the onboarding check concluded about the signed-in user.
struct OnboardingDecision
{
    // The profile is missing or lacks a username, so the onboarding flow must run.
    bool needsProfile = true;

    bool operator==(const OnboardingDecision &other) const = default;
};
