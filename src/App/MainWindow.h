#pragma once

#include <QMainWindow>

class AppState;
class QAction;

// The program's main window, titled "Kestrin" with the program's icon, with
// its two menu commands:
// "New Chat" and "Show Keyboard Shortcuts". Its content is set by the owner.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static inline const QString windowTitleText = QStringLiteral("Kestrin");
    static constexpr QSize defaultSize{1200, 700};
    // The size the screens are laid out for; the window keeps it as its
    // minimum where the screen's available area allows, and never more.
    static constexpr QSize designedMinimumSize{1100, 600};

    explicit MainWindow(AppState &appState, QWidget *parent = nullptr);

    QAction *newChatAction() const { return m_newChatAction; }
    QAction *keyboardShortcutsAction() const { return m_keyboardShortcutsAction; }
    // View > Profile: the profile tab with the settings screen.
    QAction *profileAction() const { return m_profileAction; }

    // Leaves whatever chat is open, however it was opened, and shows a
    // fresh chat screen ready for a new conversation (the menu, its
    // shortcut and the tray all come here).
    static void startNewChat(AppState &appState);

    // Un-minimises, raises and focuses the window.
    void bringToFront();

private:
    AppState &m_appState;
    QAction *m_newChatAction = nullptr;
    QAction *m_keyboardShortcutsAction = nullptr;
    QAction *m_profileAction = nullptr;
};
