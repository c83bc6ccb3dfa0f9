#include "MachineCommands/BrowserServerError.h"

using namespace Qt::StringLiterals;

BrowserServerError::BrowserServerError(Kind kind, QString description, QString reason)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_reason(std::move(reason))
{
}

BrowserServerError BrowserServerError::invalidPort(int port)
{
    return BrowserServerError(Kind::InvalidPort, u"Invalid port: "_s + QString::number(port));
}

BrowserServerError BrowserServerError::serverNotRunning()
{
    return BrowserServerError(Kind::ServerNotRunning, u"Browser server is not running"_s);
}

BrowserServerError BrowserServerError::listenFailed(const QString &reason)
{
    return BrowserServerError(Kind::ListenFailed, reason, reason);
}
