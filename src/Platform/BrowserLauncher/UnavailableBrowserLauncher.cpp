/*
 * Answers every open with Unavailable and the reason given at construction, ignoring the address.
 */
#include "Platform/BrowserLauncher/UnavailableBrowserLauncher.h"

UnavailableBrowserLauncher::UnavailableBrowserLauncher(QString reason)
    : m_reason(std::move(reason))
{
}

BrowserLauncher::Result UnavailableBrowserLauncher::open(const QString &)
{
    return {Outcome::Unavailable, m_reason};
}
