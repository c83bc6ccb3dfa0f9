#pragma once

#include <QObject>

#include <functional>

class SupabaseService;

// Reports each later change of the sign-in state (never the state found at
// creation) to the root view.
class AuthenticationModifier : public QObject
{
    Q_OBJECT

public:
    AuthenticationModifier(SupabaseService &account, std::function<void(bool)> onAuthenticationChange,
                           QObject *parent = nullptr);

private:
    SupabaseService &m_account;
    std::function<void(bool)> m_onAuthenticationChange;
    bool m_lastValue;
};
