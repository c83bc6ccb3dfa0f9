#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class SupabaseService;

// What a signed-out user sees: the logo over the onboarding backdrop and
// "Continue with Google", which opens the Google sign-in in the browser.
// The sign-in ends outside this screen; when it cannot even start, a short
// red line under the button says why and the button stays usable.
class WelcomeView : public QWidget
{
    Q_OBJECT

public:
    // Plays the shipped background video.
    explicit WelcomeView(SupabaseService &account, QWidget *parent = nullptr);
    // `videoPath` empty: the still background.
    WelcomeView(SupabaseService &account, const QString &videoPath, QWidget *parent = nullptr);

    QPushButton *signInButton() const { return m_signInButton; }
    // The last failure to start the sign-in; empty when there was none.
    QString errorText() const;

    // The button's action: starts a sign-in and returns at once. Every press
    // starts one, so the page can be opened again.
    void signInWithGoogle();

private:
    // Made inside `parent`, the backdrop it ends in, so it is styled once.
    QWidget *buildContent(QWidget *parent);
    QCoro::Task<> runSignIn();

    SupabaseService &m_account;
    QPushButton *m_signInButton = nullptr;
    QLabel *m_errorLabel = nullptr;
};
