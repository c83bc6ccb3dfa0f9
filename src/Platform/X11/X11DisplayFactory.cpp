/*
 * Chooses the process's X11Display: unavailable before a QGuiApplication exists, an XcbDisplay
 * when Qt's connection is found, otherwise an unavailable one naming the platform.
 */
#include "Platform/X11/X11DisplayFactory.h"

#include "Platform/X11/UnavailableX11Display.h"

#include <QGuiApplication>

#ifdef KESTRIN_HAS_XCB
#include "Platform/X11/XcbDisplay.h"
#endif

std::unique_ptr<X11Display> X11DisplayFactory::create()
{
    // Checked first; should shared() be called before the application exists, this unavailable
    // display is what it keeps for the whole run.
    if (!qGuiApp)
        return std::make_unique<UnavailableX11Display>(QStringLiteral("no window system is open yet"));
#ifdef KESTRIN_HAS_XCB
    if (xcb_connection_t *connection = XcbConnection::qtConnection())
        return std::make_unique<XcbDisplay>(connection);
    return std::make_unique<UnavailableX11Display>(
        QStringLiteral("the windows are shown on the \"%1\" platform, not X11").arg(QGuiApplication::platformName()));
#else
    return std::make_unique<UnavailableX11Display>(QStringLiteral("this build has no X11 support (xcb)"));
#endif
}

X11Display &X11DisplayFactory::shared()
{
    // Created on the first call and kept until exit; later calls return the same display.
    static const std::unique_ptr<X11Display> display = create();
    return *display;
}
