#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class ContinuousRecordingSwitch;
class AppState;
class MemoryListEditor;
class PopupOverlay;
class ProfileSectionView;
class QLabel;
class QPushButton;
class SupabaseService;
class UserSettings;

// The settings screen of the profile tab: the profile (picture, name, bio)
// with Edit/Done, the entries that open the memory, preferences, permission
// and feedback panels over the screen, and Sign Out.
//
// The profile is loaded each time the screen is shown; a value the user has
// typed meanwhile is kept. Done sends the name, the bio (an emptied bio as
// the empty text) and the username; a name or username left blank is not
// sent and the stored one shows again. A refused save keeps the values and
// says so under the header.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    // The panels laid over the screen, from bottom to top.
    enum class Panel { memory, preferences, permissions, feedback, photoUpload };

    SettingsView(SupabaseService &service, AppState &appState, ContinuousRecordingSwitch &coordinator,
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    UserSettings &userSettings() const { return *m_userSettings; }
    MemoryListEditor &memories() const { return *m_memories; }
    ProfileSectionView *profileSection() const { return m_profileSection; }
    bool isEditing() const { return m_isEditing; }

    bool isPanelShown(Panel panel) const;
    void setPanelShown(Panel panel, bool shown);
    // The panel's widget while it is shown; null otherwise.
    QWidget *panelWidget(Panel panel) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeManageList(QWidget *parent);
    // An entry of the list in `parent`, made in the order Tab walks them.
    QPushButton *makeEntry(QWidget *parent, const QString &title, const QString &objectName,
                           std::function<void()> action);
    void editButtonPressed();
    void loadUserDetails();
    void saveUserDetails();
    void signOut();
    void showSaveError(const QString &message);

    // The panel to lay over the screen, in its frame.
    QWidget *makePanel(Panel panel, const std::function<void()> &close);

    SupabaseService &m_service;
    AppState &m_appState;
    ContinuousRecordingSwitch &m_coordinator;
    UserSettings *m_userSettings;
    MemoryListEditor *m_memories;
    ProfileSectionView *m_profileSection = nullptr;
    QPushButton *m_editButton = nullptr;
    QLabel *m_saveError = nullptr;
    bool m_isEditing = false;
    // The name and username the backend holds as far as this screen knows:
    // what a blank one falls back to.
    QString m_storedName;
    QString m_storedUsername;
    bool m_profileLoaded = false;
    // Counts the saves started, so an older answer arriving late is ignored.
    int m_lastSave = 0;
    std::array<QPointer<PopupOverlay>, 5> m_overlays;
};
