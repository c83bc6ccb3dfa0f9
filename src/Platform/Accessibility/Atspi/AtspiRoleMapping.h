#pragma once

#include "Platform/Accessibility/AccessibleRole.h"

#include <atspi/atspi-constants.h>

// The program's role for an AT-SPI role. A text element is a field when it
// holds one line, else an area; the line states matter for it alone.
AccessibleRole accessibleRoleOf(AtspiRole role, bool singleLine, bool multiLine);
