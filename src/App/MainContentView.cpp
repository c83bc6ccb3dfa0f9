/*
 * Builds the main pane's screen for the store's selected tab, and rebuilds it whenever the
 * selected tab changes. On the chat tab it also rebuilds when the chat refresh id changes. Each
 * switch deletes the previous screen and makes a new one through makeScreen, so nothing of a
 * screen's state survives a tab change. m_shownTab records the tab on screen, so the refresh
 * handler can tell whether the chat screen is up. Tabs for which makeScreen returns null leave the
 * layout empty.
 */
#include "App/MainContentView.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Features/Apps/Views/AppsGridView.h"
#include "Features/Chat/Views/ChatView.h"
#include "Transcription/BackendTranscriber.h"
#include "Features/Settings/Views/SettingsView.h"
#include "Features/Tasks/Views/TaskView.h"
#include "Foundation/Logging/Logger.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MainContentView::MainContentView(AppState &appState, SupabaseService &account,
                                 ContinuousRecordingSwitch &recordingSwitch, QWidget *parent,
                                 ExtensionManager *extensions)
    : QWidget(parent)
    , m_appState(appState)
    , m_account(account)
    , m_recordingSwitch(recordingSwitch)
    , m_extensions(extensions)
    , m_shownTab(appState.selectedTab())
{
    setObjectName(u"MainContentView"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Shows the store's starting tab at once; the connection below only covers later changes.
    showTab(m_shownTab);

    connect(&m_appState, &AppState::selectedTabChanged, this, [this] {
        const ContentViewTab tab = m_appState.selectedTab();
        KLOG_INFO(UI, u"🔍 TAB CHANGED: "_s + tabName(m_shownTab) + u" -> "_s + tabName(tab));
        // Recorded before showTab so that the refresh handler compares against the tab now on
        // screen.
        m_shownTab = tab;
        showTab(tab);
    });
    // A new refresh id asks for a fresh chat screen.
    connect(&m_appState, &AppState::chatViewRefreshIdChanged, this, [this] {
        if (m_shownTab == ContentViewTab::chat)
            showTab(ContentViewTab::chat);
    });
}

QString MainContentView::tabName(ContentViewTab tab)
{
    switch (tab) {
    case ContentViewTab::projects: return u"projects"_s;
    case ContentViewTab::chatList: return u"chatList"_s;
    case ContentViewTab::meetings: return u"meetings"_s;
    case ContentViewTab::apps: return u"apps"_s;
    case ContentViewTab::profile: return u"profile"_s;
    case ContentViewTab::chat: return u"chat"_s;
    }
    // Only reached for a value outside the listed cases, which yields an empty name.
    return {};
}

void MainContentView::showTab(ContentViewTab tab)
{
    // m_current is a QPointer, so it reads null once its screen is gone and deleting it is then a
    // no-op; deleting a screen also takes it out of the layout.
    delete m_current;
    m_current = makeScreen(tab);
    // Null for the chat list and meetings, so nothing is added and the pane stays empty.
    if (m_current)
        m_layout->addWidget(m_current);
}

QWidget *MainContentView::makeScreen(ContentViewTab tab)
{
    switch (tab) {
    case ContentViewTab::projects: {
        // The task screen's detail panel embeds the chat, which links a
        // task to its first chat the same way the chat tab does.
        TaskView::Services services;
        services.detail.chat.sender.linkTaskToChat = [this](QString taskId, QString chatId) {
            return m_account.updateTaskChatId(std::move(taskId), std::move(chatId));
        };
        services.detail.chat.makeTranscriber = BackendTranscriber::factory();
        return new TaskView(m_appState, m_account, std::move(services), this);
    }
    case ContentViewTab::chatList:
    case ContentViewTab::meetings: return nullptr;
    case ContentViewTab::apps:
        // Uses the manager passed at construction when there is one, otherwise the shared
        // instance.
        return new AppsGridView(&m_appState, m_extensions ? *m_extensions : ExtensionManager::shared(), this);
    case ContentViewTab::profile:
        KLOG_INFO(UI, u"🔍 SETTINGS VIEW APPEARED"_s);
        return new SettingsView(m_account, m_appState, m_recordingSwitch, this);
    case ContentViewTab::chat: {
        // The chat tab's screen follows the selected chat; a new refresh id
        // replaces it with a fresh one.
        ChatView::Services services;
        services.sender.linkTaskToChat = [this](QString taskId, QString chatId) {
            return m_account.updateTaskChatId(std::move(taskId), std::move(chatId));
        };
        services.makeTranscriber = BackendTranscriber::factory();
        return new ChatView(m_appState, std::nullopt, true, std::nullopt, std::move(services), this);
    }
    }
    // Only reached for a value outside the listed cases.
    return nullptr;
}
