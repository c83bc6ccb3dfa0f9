#pragma once

#include "Platform/ScreenCapture/WindowCapture.h"

#include <memory>

// Makes the system's window capture: an `XcbWindowCapture` on the X display
// of $DISPLAY, else an `UnavailableWindowCapture` (logged once).
class WindowCaptureFactory
{
public:
    static std::unique_ptr<WindowCapture> create();
};
