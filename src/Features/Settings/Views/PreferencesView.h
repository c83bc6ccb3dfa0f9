#pragma once

#include <QWidget>

#include <functional>

class PanelPillButton;
class SettingsPanelHeader;
class ProgressSpinner;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class SupabaseService;

// The preferences panel of the settings window: the user's preferences as
// JSON text, fetched each time the panel is made and sent with "Save".
//
// The stored preferences are never wiped by accident: nothing is sent before
// the text has loaded, after a failed load, or while a save runs; and the
// panel closes only once the backend took the text. Text that is not JSON
// and a refused save keep the panel open with a red line.
class PreferencesView : public QWidget
{
    Q_OBJECT

public:
    PreferencesView(SupabaseService &service, std::function<void()> onDismiss, QWidget *parent = nullptr);

    bool isLoading() const { return m_state == State::loading; }
    QString preferenceText() const;

private:
    enum class State { loading, loadFailed, ready, saving };

    void loadPreferences();
    void savePreferences();
    void setState(State state);
    void showError(const QString &message);

    SupabaseService &m_service;
    std::function<void()> m_onDismiss;
    PanelPillButton *m_save;
    SettingsPanelHeader *m_header = nullptr;
    QStackedWidget *m_content;
    ProgressSpinner *m_spinner;
    QWidget *m_loadingPage;
    QLabel *m_loadingText;
    QWidget *m_editorPage;
    QPlainTextEdit *m_editor;
    QLabel *m_placeholder;
    State m_state = State::loading;
};
