#pragma once

#include <QWidget>

class AudioRecordingPermissionSwitch;
class QLineEdit;
class QPlainTextEdit;
class SettingsPopupDraft;
class ToggleSwitch;

// The settings popup's General tab: name, username, bio and website, bound
// to the popup's draft, and the audio-recording switch.
class SettingsPopupGeneralTab : public QWidget
{
    Q_OBJECT

public:
    SettingsPopupGeneralTab(SettingsPopupDraft &draft, AudioRecordingPermissionSwitch &audioSwitch,
                            QWidget *parent = nullptr);

private:
    QLineEdit *addLineField(const QString &label, const QString &objectName);
    QWidget *makePermissionsBlock();
    void showSettings();
    void showSwitchState();

    SettingsPopupDraft &m_draft;
    AudioRecordingPermissionSwitch &m_audioSwitch;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_username = nullptr;
    QPlainTextEdit *m_bio = nullptr;
    QLineEdit *m_website = nullptr;
    QWidget *m_permissionsLoading = nullptr;
    QWidget *m_permissionsLoaded = nullptr;
    ToggleSwitch *m_switch = nullptr;
};
