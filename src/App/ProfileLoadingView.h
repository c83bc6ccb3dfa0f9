#pragma once

#include <QWidget>

class ProgressSpinner;
class QLabel;
class QPushButton;
class QVBoxLayout;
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
    // The error panel's parts; asking for one makes the panel (hidden).
    QLabel *errorTitle();
    QPushButton *tryAgainButton();
    QPushButton *signOutButton();

private:
    void refresh();
    // Made when first needed: a profile that loads never shows it, and its
    // wrapped texts cost a start time to lay out.
    void ensureErrorPanel();

    UserSessionSetup &m_setup;
    SupabaseService &m_account;
    QVBoxLayout *m_stack = nullptr;
    QWidget *m_loadingPanel = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QWidget *m_errorPanel = nullptr;
    QLabel *m_errorTitle = nullptr;
    QPushButton *m_tryAgainButton = nullptr;
    QPushButton *m_signOutButton = nullptr;
};
