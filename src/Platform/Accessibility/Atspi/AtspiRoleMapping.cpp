/*
 * Maps each AT-SPI role onto the program's own smaller role set: frames, windows and dialogs all
 * become a window, panels, sections and groupings become a group, the three button kinds become a
 * button, and any role not listed falls to Other.
 */
#include "Platform/Accessibility/Atspi/AtspiRoleMapping.h"

AccessibleRole accessibleRoleOf(AtspiRole role, bool singleLine, bool multiLine)
{
    switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
        return AccessibleRole::Window;
    case ATSPI_ROLE_ENTRY:
        return AccessibleRole::TextField;
    case ATSPI_ROLE_TEXT:
        // A text element is a field only when single-line is set and multi-line is not; both set,
        // or neither, gives an area, so (true, true) yields TextArea.
        return singleLine && !multiLine ? AccessibleRole::TextField : AccessibleRole::TextArea;
    case ATSPI_ROLE_COMBO_BOX:
        return AccessibleRole::ComboBox;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return AccessibleRole::StaticText;
    case ATSPI_ROLE_DOCUMENT_WEB:
        return AccessibleRole::WebArea;
    case ATSPI_ROLE_SCROLL_PANE:
        return AccessibleRole::ScrollArea;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
        return AccessibleRole::Group;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
        return AccessibleRole::Button;
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_BAR:
        return AccessibleRole::Menu;
    case ATSPI_ROLE_TOOL_BAR:
        return AccessibleRole::Toolbar;
    case ATSPI_ROLE_LINK:
        return AccessibleRole::Link;
    case ATSPI_ROLE_PASSWORD_TEXT:
        return AccessibleRole::PasswordText;
    default:
        return AccessibleRole::Other;
    }
}
