#pragma once

#include "Platform/BrowserLauncher/BrowserLauncher.h"

// Where no browser can be started: every call answers Unavailable, with the reason.
class UnavailableBrowserLauncher final : public BrowserLauncher
{
public:
    explicit UnavailableBrowserLauncher(QString reason);

    Result open(const QString &address) override;

private:
    QString m_reason;
};
