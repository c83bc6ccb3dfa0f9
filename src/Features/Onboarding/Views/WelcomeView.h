#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class SupabaseService;

// The sign-in screen: one button that opens the Google sign-in in the
// browser, and the reason when that could not start.
class WelcomeView : public QWidget
{
    Q_OBJECT

public:
    explicit WelcomeView(SupabaseService &account, QWidget *parent = nullptr);

    QPushButton *signInButton() const { return m_signInButton; }
    // The last failure to start the sign-in; empty when there was none.
    QString errorText() const;

private:
    QCoro::Task<> signIn();

    SupabaseService &m_account;
    QPushButton *m_signInButton = nullptr;
    QLabel *m_errorLabel = nullptr;
};
