#pragma once

#include <QString>

// Where the check of the typed user name stands.
struct UsernameAvailability
{
    enum class State { idle, checking, available, unavailable, error };

    State state = State::idle;
    // What to show for `error`.
    QString errorText;

    static UsernameAvailability idle() { return {}; }
    static UsernameAvailability checking() { return {State::checking, {}}; }
    static UsernameAvailability available() { return {State::available, {}}; }
    static UsernameAvailability unavailable() { return {State::unavailable, {}}; }
    static UsernameAvailability error(const QString &text) { return {State::error, text}; }

    bool operator==(const UsernameAvailability &other) const = default;
};
