#pragma once

#include "Platform/BrowserLauncher/BrowserLauncher.h"

#include <memory>

// Picks the browser launcher the program uses, so that no service above
// needs to know whether a browser can really be started.
class BrowserLauncherFactory
{
public:
    BrowserLauncherFactory() = delete;

    // ChromeLauncher where this build can start programs; otherwise
    // UnavailableBrowserLauncher, saying why.
    static std::unique_ptr<BrowserLauncher> create();
};
