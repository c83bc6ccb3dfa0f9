#include "Platform/X11/UnavailableX11Display.h"

UnavailableX11Display::UnavailableX11Display(QString reason)
    : m_reason(std::move(reason))
{
}

bool UnavailableX11Display::showOnAllDesktops(QWindow *)
{
    return false;
}

bool UnavailableX11Display::isOnAllDesktops(QWindow *) const
{
    return false;
}
