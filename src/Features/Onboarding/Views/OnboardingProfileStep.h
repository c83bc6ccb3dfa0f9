#pragma once

#include <QWidget>

class OnboardingFlow;
class ProgressSpinner;
class QLabel;
class StandardButton;
class UnderlinedTextField;

// The profile step: the account's e-mail, the name, the user name with its
// availability line and the website, and the button that saves them. Shown,
// it puts the focus in the name; Return moves on to the next field, and in
// the last one presses the button.
class OnboardingProfileStep : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingProfileStep(OnboardingFlow &flow, QWidget *parent = nullptr);

    UnderlinedTextField *emailField() const { return m_email; }
    UnderlinedTextField *nameField() const { return m_name; }
    UnderlinedTextField *usernameField() const { return m_username; }
    UnderlinedTextField *websiteField() const { return m_website; }
    // The line under the user name; hidden when there is nothing to say.
    QWidget *usernameFooter() const { return m_footer; }
    QString usernameFooterText() const;
    StandardButton *button() const { return m_button; }
    QLabel *errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectReturnKeys();
    void refresh();
    void refreshFooter();

    OnboardingFlow &m_flow;
    UnderlinedTextField *m_email = nullptr;
    UnderlinedTextField *m_name = nullptr;
    UnderlinedTextField *m_username = nullptr;
    UnderlinedTextField *m_website = nullptr;
    QWidget *m_footer = nullptr;
    ProgressSpinner *m_footerSpinner = nullptr;
    QLabel *m_footerText = nullptr;
    StandardButton *m_button = nullptr;
    QLabel *m_error = nullptr;
};
