#pragma once

#include "Features/Onboarding/Views/AppConnectionCard.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class OnboardingFlow;
class QImage;
class QLabel;
class QVBoxLayout;
class StandardButton;

// The "Meet the Agents" step: the Gmail card, when the app list has Gmail,
// and "Let's Begin", which completes onboarding.
class OnboardingAgentsStep : public QWidget
{
    Q_OBJECT

public:
    // Loads an app's icon and hands it to the callback; may be empty.
    using IconLoader = std::function<void(const AppItem &app, std::function<void(const QImage &)> done)>;

    OnboardingAgentsStep(OnboardingFlow &flow, IconLoader iconLoader, QWidget *parent = nullptr);

    AppConnectionCard *gmailCard() const { return m_card; }
    StandardButton *button() const { return m_button; }
    QLabel *errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    OnboardingFlow &m_flow;
    IconLoader m_iconLoader;
    QVBoxLayout *m_cards = nullptr;
    QPointer<AppConnectionCard> m_card;
    StandardButton *m_button = nullptr;
    QLabel *m_error = nullptr;
};
