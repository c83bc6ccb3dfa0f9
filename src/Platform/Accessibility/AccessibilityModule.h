#pragma once

#include "Platform/Accessibility/AccessibilityReading.h"
#include "Platform/Accessibility/AccessibleNode.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// What the accessibility module exports: a reader of the desktop's trees,
// made, used and deleted on one thread, the only one that talks to the
// accessibility bus. It uses nothing of the program's but what is inline.
class DesktopTreeReader
{
public:
    using WindowReader = std::function<std::optional<QString>(const AccessibleNode &window)>;

    DesktopTreeReader() = default;
    virtual ~DesktopTreeReader() = default;
    DesktopTreeReader(const DesktopTreeReader &) = delete;
    DesktopTreeReader &operator=(const DesktopTreeReader &) = delete;

    // Connects to the accessibility bus; false, with why, when it cannot.
    virtual bool connect(QString &error) = 0;
    // Finds the focused window of the process `pid` and runs `reader` on
    // it. Once `stopping` is set, the tree reads as empty, so that a long
    // reader ends soon.
    virtual AccessibilityReading readFocusedWindow(qint64 pid, const WindowReader &reader,
                                                   const std::atomic_bool &stopping) = 0;
};

// The module's one entry: makes a reader, owned by the caller.
using MakeDesktopTreeReader = DesktopTreeReader *(*)();
inline constexpr char kMakeDesktopTreeReaderSymbol[] = "kestrinMakeDesktopTreeReader";
