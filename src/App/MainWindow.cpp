#include "App/MainWindow.h"

#include "App/AppIcon.h"
#include "App/WindowScreenFit.h"
#include "AppState/AppState.h"
#include "AppState/ContentViewTab.h"
#include "Foundation/Logging/Logger.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QUuid>

MainWindow::MainWindow(AppState &appState, QWidget *parent)
    : QMainWindow(parent)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(windowTitleText);
    setWindowIcon(AppIcon::icon());
    resize(defaultSize);
    new WindowScreenFit(this, designedMinimumSize);

    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    m_newChatAction = fileMenu->addAction(tr("New Chat"));
    m_newChatAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_newChatAction, &QAction::triggered, this, [this] { startNewChat(m_appState); });

    QMenu *viewMenu = menuBar()->addMenu(tr("&View"));
    // The settings screen lives in the profile tab, which nothing else selects.
    m_profileAction = viewMenu->addAction(tr("Profile"));
    m_profileAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_profileAction, &QAction::triggered, this,
            [this] { m_appState.setSelectedTab(ContentViewTab::profile); });
    m_keyboardShortcutsAction = viewMenu->addAction(tr("Show Keyboard Shortcuts"));
    m_keyboardShortcutsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Slash));
    connect(m_keyboardShortcutsAction, &QAction::triggered, this, [] {
        KLOG_INFO(UI, QStringLiteral("Keyboard shortcuts: ⌘N: New Chat, ⌘↩: Send Message, ⌘K: Command Palette (coming soon)"));
    });
}

void MainWindow::startNewChat(AppState &appState)
{
    appState.setSelectedChatId(QString());
    // The empty selection only closes a chat that the selection opened; the
    // store also leaves a chat the screens activated directly, or one still
    // waiting for its id, or the "new" chat would extend the old conversation.
    appState.leaveChatForNewOne();
    // A fresh chat screen: nothing of the old one's state (the chat it
    // loaded, a message being answered) may carry over to the new chat.
    appState.setChatViewRefreshId(QUuid::createUuid());
    appState.setSelectedTab(ContentViewTab::chat);
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}
