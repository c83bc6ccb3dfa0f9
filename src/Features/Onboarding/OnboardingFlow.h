#pragma once

#include "Features/Onboarding/UsernameAvailability.h"
#include "KestrinShared/Models/AppItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class SupabaseService;

// Everything the onboarding screens hold and do: the profile step (fields
// filled from the stored profile, the user-name check as the user types,
// the save), the Gmail step (the app list, the connection link, the poll
// until Gmail shows as connected) and the completion that asks the backend
// to set the new user up. The views show this state and hand it the user's
// edits. Main thread only; replies that arrive after the flow is gone
// change nothing.
class OnboardingFlow : public QObject
{
    Q_OBJECT

public:
    // Delays, shortened by tests.
    struct Timing
    {
        std::chrono::milliseconds usernameCheckDelay{350};
        std::chrono::milliseconds connectionPollInterval{2000};
    };

    enum Screen { profileScreen = 1, agentsScreen = 2 };

    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");

    explicit OnboardingFlow(SupabaseService &account, QObject *parent = nullptr);
    OnboardingFlow(SupabaseService &account, Timing timing, QObject *parent = nullptr);
    ~OnboardingFlow() override;

    // SHOW_ONBOARDING_AGENTS, in any letter case, is "true".
    static bool showsAgentsStep();

    int currentScreen() const { return m_currentScreen; }
    const QString &name() const { return m_name; }
    const QString &username() const { return m_username; }
    const QString &originalUsername() const { return m_originalUsername; }
    const QString &bio() const { return m_bio; }
    const QString &website() const { return m_website; }
    const QString &email() const { return m_email; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const UsernameAvailability &usernameStatus() const { return m_usernameStatus; }
    const QList<AppItem> &apps() const { return m_apps; }
    bool gmailConnected() const { return m_gmailConnected; }
    bool gcalConnected() const { return m_gcalConnected; }
    // The first app named "gmail" in any letter case.
    std::optional<AppItem> gmailApp() const;

    // The user's own edits of the profile fields.
    void editName(const QString &text);
    void editUsername(const QString &text);
    void editWebsite(const QString &text);

    bool canProceedFromScreen1() const;
    // The title of the profile step's button.
    QString profileButtonTitle() const;

    // The flow came on screen: reads the stored profile.
    void loadUserData();
    // The flow left the screen: a pending user-name check is dropped.
    void cancelUsernameCheck();
    void saveScreen1AndProceed();
    // Completes onboarding; a call while one is under way does nothing.
    void initializeUser();
    bool isInitializing() const { return m_isInitializing; }

    // The Gmail step came on screen: one refresh, then the poll.
    void agentsStepAppeared();
    QCoro::Task<> fetchApps();
    void connectApp(const AppItem &app);
    // (Re)starts the one poll of the app list.
    void startPollingForConnection();
    bool isPolling() const { return m_pollTimer.isActive(); }

    QCoro::Task<> fetchUserProfile();

Q_SIGNALS:
    // Any of the state above changed.
    void changed();
    void currentScreenChanged();

private:
    void setUsername(const QString &text);
    void handleUsernameChange(const QString &text);
    QCoro::Task<> checkUsername(quint64 generation, QString username);
    void setUsernameStatus(const UsernameAvailability &status);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setCurrentScreen(int screen);
    void handleRestartRequest();
    void stopPolling();
    void pollTick();
    QCoro::Task<> openConnectionLink(AppItem app);

    SupabaseService &m_account;
    const Timing m_timing;

    int m_currentScreen = profileScreen;
    QString m_name;
    QString m_username;
    QString m_originalUsername;
    QString m_bio;
    QString m_website;
    QString m_email;
    // Fields the user has typed in; a late profile read leaves them alone.
    bool m_nameEdited = false;
    bool m_usernameEdited = false;
    bool m_websiteEdited = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    UsernameAvailability m_usernameStatus;

    // The debounce of the user-name check; a newer edit raises the
    // generation, so an older check applies nothing.
    QTimer m_usernameCheckTimer;
    QString m_pendingUsernameCheck;
    quint64 m_usernameCheckGeneration = 0;

    bool m_isInitializing = false;
    bool m_hasCompleted = false;

    QList<AppItem> m_apps;
    bool m_gmailConnected = false;
    bool m_gcalConnected = false;
    QTimer m_pollTimer;
    // App-list reads under way, and the order they were sent in: only a
    // reply newer than the last one applied may change the list.
    int m_refreshesInFlight = 0;
    quint64 m_refreshesSent = 0;
    quint64 m_lastRefreshApplied = 0;
};
