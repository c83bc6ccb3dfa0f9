#pragma once

#include "Platform/BrowserLauncher/BrowserLauncher.h"

#include <QStringList>

// Starts the first of google-chrome, google-chrome-stable, chromium and
// chromium-browser found on PATH (looked up at each call), detached and
// without a shell.
class ChromeLauncher final : public BrowserLauncher
{
public:
    // The browsers tried, in order.
    static const QStringList &programNames();

    Result open(const QString &address) override;
};
