#pragma once

#include "AppState/ContentViewTab.h"

#include <QPointer>
#include <QWidget>

class ContinuousRecordingSwitch;
class AppState;
class ExtensionManager;
class QVBoxLayout;
class SupabaseService;

// The main pane: the screen of AppState's selected tab. Tabs without a
// screen of their own (the chat list, meetings) show an empty pane.
class MainContentView : public QWidget
{
    Q_OBJECT

public:
    // `extensions` serves the agent store's browser app; null takes the
    // program's own.
    // The settings screen hands `recordingSwitch` to its permission panel.
    MainContentView(AppState &appState, SupabaseService &account, ContinuousRecordingSwitch &recordingSwitch,
                    QWidget *parent = nullptr, ExtensionManager *extensions = nullptr);

    // The screen shown now; null for an empty pane.
    QWidget *currentScreen() const { return m_current; }

    // The case name of `tab`, as the logs write it.
    static QString tabName(ContentViewTab tab);

private:
    void showTab(ContentViewTab tab);
    QWidget *makeScreen(ContentViewTab tab);

    AppState &m_appState;
    SupabaseService &m_account;
    ContinuousRecordingSwitch &m_recordingSwitch;
    ExtensionManager *m_extensions;
    ContentViewTab m_shownTab;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_current;
};
