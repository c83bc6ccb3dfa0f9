#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QString>

// Why the local browser bridge could not be started.
class BrowserServerError : public KestrinError
{
public:
    enum class Kind {
        InvalidPort,      // the number does not form a TCP port
        ServerNotRunning, // an operation needs a listening bridge
        ListenFailed,     // the socket could not be bound (port taken, no loopback, ...)
    };

    static BrowserServerError invalidPort(int port);
    static BrowserServerError serverNotRunning();
    static BrowserServerError listenFailed(const QString &reason);

    Kind kind() const noexcept { return m_kind; }
    // The socket layer's own text for ListenFailed; empty otherwise.
    const QString &reason() const noexcept { return m_reason; }

private:
    BrowserServerError(Kind kind, QString description, QString reason = {});

    Kind m_kind;
    QString m_reason;
};
