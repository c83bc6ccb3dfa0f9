#include "Foundation/System/SystemLog.h"

#include <syslog.h>

namespace {

int priority(SystemLog::Type type)
{
    switch (type) {
    case SystemLog::Type::Debug: return LOG_DEBUG;
    case SystemLog::Type::Info: return LOG_INFO;
    case SystemLog::Type::Default: return LOG_NOTICE;
    case SystemLog::Type::Error: return LOG_ERR;
    case SystemLog::Type::Fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

} // namespace

SystemLog::SystemLog(const QString &subsystem, const QString &category)
    : m_ident(subsystem.toUtf8())
    , m_category(category.toUtf8())
{
    // openlog keeps the pointer, so the ident lives as long as this object.
    openlog(m_ident.constData(), LOG_PID | LOG_NDELAY, LOG_USER);
}

SystemLog::~SystemLog()
{
    closelog();
}

void SystemLog::write(Type type, const QString &message) const
{
    syslog(priority(type), "[%s] %s", m_category.constData(), message.toUtf8().constData());
}
