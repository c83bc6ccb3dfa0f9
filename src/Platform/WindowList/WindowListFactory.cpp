#include "Platform/WindowList/WindowListFactory.h"

#include "Platform/WindowList/UnavailableWindowList.h"

#ifdef KESTRIN_HAS_XCB_WINDOW_LIST
#include "Platform/WindowList/XcbWindowList.h"
#endif

WindowList *WindowListFactory::create(QObject *parent)
{
#ifdef KESTRIN_HAS_XCB_WINDOW_LIST
    // Under Wayland an X server (Xwayland) sees only its own clients, so
    // its list would leave out most windows.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return new UnavailableWindowList(QStringLiteral("the session is Wayland; the window list needs X11"), parent);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return new UnavailableWindowList(QStringLiteral("there is no X11 display (DISPLAY is not set)"), parent);
    QString error;
    if (std::unique_ptr<EwmhConnection> connection = EwmhConnection::open(&error))
        return new XcbWindowList(std::move(connection), parent);
    return new UnavailableWindowList(error, parent);
#else
    return new UnavailableWindowList(QStringLiteral("this build has no X11 support (xcb, xcb-ewmh, xcb-icccm, xcb-res)"), parent);
#endif
}
