#pragma once

#include <QString>

// Starts the user's Chrome-family browser on a page. ChromeLauncher starts
// the first such browser on PATH; UnavailableBrowserLauncher stands in where
// this build cannot start programs and says so; BrowserLauncherFactory picks
// one. Returns at once, never waiting for the browser.
class BrowserLauncher
{
public:
    enum class Outcome {
        Opened,
        // A browser was found but did not start; `detail` is its path.
        NotStarted,
        // No browser can be started here; `detail` says why.
        Unavailable,
    };
    struct Result
    {
        Outcome outcome;
        // The started program's path, or what went wrong.
        QString detail;
    };

    BrowserLauncher() = default;
    virtual ~BrowserLauncher() = default;
    BrowserLauncher(const BrowserLauncher &) = delete;
    BrowserLauncher &operator=(const BrowserLauncher &) = delete;

    // Starts the browser with `address` as its one argument.
    virtual Result open(const QString &address) = 0;
};
