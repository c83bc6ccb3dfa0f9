#include "Platform/Accessibility/Atspi/AtspiRoleMapping.h"

#include <QTest>

// The program's roles for AT-SPI's: a text element is a field or an area by
// its line states; the roles the program does not tell apart read as Other.
class AtspiRoleMappingTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mapsRoles_data()
    {
        QTest::addColumn<int>("atspiRole");
        QTest::addColumn<bool>("singleLine");
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<AccessibleRole>("expected");
        const auto row = [](const char *name, AtspiRole role, AccessibleRole expected, bool singleLine = false,
                            bool multiLine = false) {
            QTest::newRow(name) << int(role) << singleLine << multiLine << expected;
        };
        row("frame", ATSPI_ROLE_FRAME, AccessibleRole::Window);
        row("window", ATSPI_ROLE_WINDOW, AccessibleRole::Window);
        row("dialog", ATSPI_ROLE_DIALOG, AccessibleRole::Window);
        row("entry", ATSPI_ROLE_ENTRY, AccessibleRole::TextField);
        row("entry, multi-line state", ATSPI_ROLE_ENTRY, AccessibleRole::TextField, false, true);
        row("single-line text", ATSPI_ROLE_TEXT, AccessibleRole::TextField, true, false);
        row("multi-line text", ATSPI_ROLE_TEXT, AccessibleRole::TextArea, false, true);
        row("text without line state", ATSPI_ROLE_TEXT, AccessibleRole::TextArea);
        row("combo box", ATSPI_ROLE_COMBO_BOX, AccessibleRole::ComboBox);
        row("label", ATSPI_ROLE_LABEL, AccessibleRole::StaticText);
        row("static", ATSPI_ROLE_STATIC, AccessibleRole::StaticText);
        row("web document", ATSPI_ROLE_DOCUMENT_WEB, AccessibleRole::WebArea);
        row("scroll pane", ATSPI_ROLE_SCROLL_PANE, AccessibleRole::ScrollArea);
        row("panel", ATSPI_ROLE_PANEL, AccessibleRole::Group);
        row("section", ATSPI_ROLE_SECTION, AccessibleRole::Group);
        row("grouping", ATSPI_ROLE_GROUPING, AccessibleRole::Group);
        row("push button", ATSPI_ROLE_PUSH_BUTTON, AccessibleRole::Button);
        row("toggle button", ATSPI_ROLE_TOGGLE_BUTTON, AccessibleRole::Button);
        row("menu button", ATSPI_ROLE_PUSH_BUTTON_MENU, AccessibleRole::Button);
        row("menu", ATSPI_ROLE_MENU, AccessibleRole::Menu);
        row("menu bar", ATSPI_ROLE_MENU_BAR, AccessibleRole::Menu);
        row("tool bar", ATSPI_ROLE_TOOL_BAR, AccessibleRole::Toolbar);
        row("link", ATSPI_ROLE_LINK, AccessibleRole::Link);
        row("password text", ATSPI_ROLE_PASSWORD_TEXT, AccessibleRole::PasswordText);
        row("plain document", ATSPI_ROLE_DOCUMENT_FRAME, AccessibleRole::Other);
        row("menu item", ATSPI_ROLE_MENU_ITEM, AccessibleRole::Other);
        row("paragraph", ATSPI_ROLE_PARAGRAPH, AccessibleRole::Other);
        row("application", ATSPI_ROLE_APPLICATION, AccessibleRole::Other);
    }
    void mapsRoles()
    {
        QFETCH(int, atspiRole);
        QFETCH(bool, singleLine);
        QFETCH(bool, multiLine);
        QFETCH(AccessibleRole, expected);
        QCOMPARE(accessibleRoleOf(AtspiRole(atspiRole), singleLine, multiLine), expected);
    }
};

QTEST_APPLESS_MAIN(AtspiRoleMappingTests)
#include "AtspiRoleMappingTests.moc"
