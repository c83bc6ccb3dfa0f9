#pragma once

// The screens the root view chooses between.
enum class ContentScreen { updateRequired, welcome, loading, onboarding, main };

// Which screen fills the window for the state observed now; the first gate
// that holds decides.
struct ContentGate
{
    bool updateRequired = false;
    bool isAuthenticated = false;
    bool isCheckingOnboarding = true;
    bool needsOnboarding = false;

    ContentScreen screen() const
    {
        if (updateRequired)
            return ContentScreen::updateRequired;
        if (!isAuthenticated)
            return ContentScreen::welcome;
        if (isCheckingOnboarding)
            return ContentScreen::loading;
        return needsOnboarding ? ContentScreen::onboarding : ContentScreen::main;
    }
};
