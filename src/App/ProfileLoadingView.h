#pragma once

#include <QWidget>

class ProgressSpinner;
class QLabel;
class QPushButton;
class SupabaseService;
class UserSessionSetup;

// What fills the window while a signed-in user's profile loads: the mark
// with a spinner, or, once a read has failed, what went wrong with a way
// on: "Try Again" asks at once, "Sign Out" leaves the account.
class ProfileLoadingView : public QWidget
{
    Q_OBJECT

public:
    ProfileLoadingView(UserSessionSetup &setup, SupabaseService &account, QWidget *parent = nullptr);

    bool isShowingError() const;
    ProgressSpinner *spinner() const { return m_spinner; }
    QLabel *errorTitle() const { return m_errorTitle; }
    QPushButton *tryAgainButton() const { return m_tryAgainButton; }
    QPushButton *signOutButton() const { return m_signOutButton; }

private:
    void refresh();

    UserSessionSetup &m_setup;
    SupabaseService &m_account;
    QWidget *m_loadingPanel = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QWidget *m_errorPanel = nullptr;
    QLabel *m_errorTitle = nullptr;
    QPushButton *m_tryAgainButton = nullptr;
    QPushButton *m_signOutButton = nullptr;
};
