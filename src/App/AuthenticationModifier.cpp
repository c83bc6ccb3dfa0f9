/*
 * Watches the account's sign-in signal and calls the callback only when the value differs from the
 * last one seen, starting from the value read at construction.
 */
#include "App/AuthenticationModifier.h"

#include "API/Database/SupabaseService.h"

AuthenticationModifier::AuthenticationModifier(SupabaseService &account,
                                               std::function<void(bool)> onAuthenticationChange, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_onAuthenticationChange(std::move(onAuthenticationChange))
    , m_lastValue(account.isAuthenticated())
{
    connect(&m_account, &SupabaseService::isAuthenticatedChanged, this, [this] {
        const bool value = m_account.isAuthenticated();
        // A signal that leaves the value unchanged, such as true followed by true, is ignored, so
        // the callback only sees real changes.
        if (value == m_lastValue)
            return;
        m_lastValue = value;
        if (m_onAuthenticationChange)
            m_onAuthenticationChange(value);
    });
}
