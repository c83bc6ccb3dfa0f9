// The module's one entry: the program loads it on the first accessibility
// read, so libatspi, GLib's object system and libdbus are mapped only then.
#include "Platform/Accessibility/AccessibilityModule.h"
#include "Platform/Accessibility/Atspi/AtspiDesktopTreeReader.h"

extern "C" __attribute__((visibility("default"))) DesktopTreeReader *kestrinMakeDesktopTreeReader()
{
    return new AtspiDesktopTreeReader();
}
