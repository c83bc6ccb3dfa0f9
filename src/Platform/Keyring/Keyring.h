#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The desktop's store of secrets, one text per key under the program's
// service name. SystemKeyring asks the keyring service; UnavailableKeyring
// stands in where there is none to ask (a build without QtKeychain) and says
// so; KeyringFactory picks one. Calls never throw, and may wait for the user
// (an unlock prompt). Used on a thread that runs an event loop.
class Keyring
{
public:
    enum class Outcome {
        Done,
        NotFound,
        // No keyring service answers; `text` says why. Asking again gets the same.
        Unavailable,
        // The service answered no (the user, or its rules).
        Refused,
    };
    struct Result
    {
        Outcome outcome;
        // What was read (Done), or why the keyring is unavailable.
        QString text;
    };

    Keyring() = default;
    virtual ~Keyring() = default;
    Keyring(const Keyring &) = delete;
    Keyring &operator=(const Keyring &) = delete;

    virtual QCoro::Task<Result> read(QString key) = 0;
    virtual QCoro::Task<Result> write(QString key, QString text) = 0;
    virtual QCoro::Task<Result> remove(QString key) = 0;
};
