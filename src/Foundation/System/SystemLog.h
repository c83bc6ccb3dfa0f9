#pragma once

#include <QString>

// The system log (syslog, which journald collects), standing in for a
// unified log with a subsystem and a category.
class SystemLog
{
public:
    enum class Type { Debug, Info, Default, Error, Fault };

    // `subsystem` becomes the syslog ident; `category` prefixes each entry.
    SystemLog(const QString &subsystem, const QString &category);
    ~SystemLog();
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    void write(Type type, const QString &message) const;

private:
    QByteArray m_ident;
    QByteArray m_category;
};
