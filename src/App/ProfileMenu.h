#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class ElidingLabel;
class QLabel;
class QPushButton;
class SupabaseService;

// The profile section at the foot of the sidebar: a button with the user's
// name that opens a small menu (e-mail address, "Settings", "Log Out") over
// the main interface; a click beside it or Escape closes it. "Log Out" asks
// for confirmation and then signs out.
class ProfileMenu : public QWidget
{
    Q_OBJECT

public:
    // The menu is laid over `overlayHost`, anchored to its lower left corner.
    ProfileMenu(SupabaseService &account, QWidget *overlayHost, QWidget *parent = nullptr);
    ~ProfileMenu() override;

    void setUserName(const QString &name);
    QString userName() const;

    bool isDropdownShown() const { return m_showProfileDropdown; }
    // The profile button's press.
    void toggleDropdown();
    // A click outside the open menu.
    void dismissDropdown();
    // The menu's "Settings": closes the menu and asks for the settings popup.
    void openSettings();
    // The menu's "Log Out": closes the menu and asks for confirmation.
    void requestLogout();
    // The confirmation's "Log Out".
    void handleLogout();

    QPushButton *profileButton() const { return m_profileButton; }
    QWidget *dropdownPanel() const { return m_panel; }
    QPushButton *settingsItem() const { return m_settingsItem; }
    QPushButton *logoutItem() const { return m_logoutItem; }
    // The open log-out confirmation; null while none is shown.
    QMessageBox *logoutConfirmation() const { return m_confirmation; }

Q_SIGNALS:
    void dropdownShownChanged();
    void settingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setDropdownShown(bool shown);
    void placeOverlay();
    void refreshEmail();

    SupabaseService &m_account;
    QPointer<QWidget> m_overlayHost;
    bool m_showProfileDropdown = false;

    QPushButton *m_profileButton = nullptr;
    ElidingLabel *m_nameLabel = nullptr;
    QPointer<QWidget> m_dismissLayer; // child of the overlay host
    QWidget *m_panel = nullptr;       // child of the dismiss layer
    ElidingLabel *m_emailLabel = nullptr;
    QPushButton *m_settingsItem = nullptr;
    QPushButton *m_logoutItem = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
