/*
 * Builds the process's window capture and falls back to an UnavailableWindowCapture carrying the
 * reason when the X connection fails or the build lacks X support.
 */
#include "Platform/ScreenCapture/WindowCaptureFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Platform/ScreenCapture/UnavailableWindowCapture.h"

#ifdef KESTRIN_HAS_XCB
#include "Platform/ScreenCapture/XcbWindowCapture.h"
#endif

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<WindowCapture> unavailable(const QString &reason)
{
    // Static and atomic, so only the first unavailable capture in the process logs, even across
    // threads. Later ones still carry their own reason.
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(Screenshot, u"Window capture is unavailable: "_s + reason);
    return std::make_unique<UnavailableWindowCapture>(reason);
}

} // namespace

std::unique_ptr<WindowCapture> WindowCaptureFactory::create()
{
#ifdef KESTRIN_HAS_XCB
    auto capture = std::make_unique<XcbWindowCapture>();
    if (!capture->isAvailable())
        return unavailable(capture->unavailableReason());
    return capture;
#else
    return unavailable(u"this build has no X11 support (xcb)"_s);
#endif
}
