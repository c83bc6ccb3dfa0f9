#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

// The system log (syslog, which journald collects), standing in for a
// unified log with a subsystem and a category. It talks to the log socket
// itself rather than through syslog(3), which tries to connect again for
// every entry while no log daemon listens: the socket is opened once, and
// where there is none the entries are dropped at no cost.
class SystemLog
{
public:
    enum class Type { Debug, Info, Default, Error, Fault };

    static constexpr auto defaultSocketPath = "/dev/log";

    // `subsystem` becomes the syslog ident; `category` prefixes each entry.
    SystemLog(const QString &subsystem, const QString &category,
              const QByteArray &socketPath = QByteArray(defaultSocketPath));
    ~SystemLog();
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    void write(Type type, const QString &message) const;

    // False once the socket could not be opened (or reopened after the
    // daemon went away); nothing is tried again after that.
    bool isConnected() const;

private:
    bool connectSocket() const;
    bool sendEntry(const QByteArray &entry) const;
    void closeSocket() const;

    QByteArray m_ident;
    QByteArray m_category;
    QByteArray m_socketPath;
    mutable std::mutex m_mutex;
    mutable int m_socket = -1;
    mutable bool m_stream = false;
    mutable bool m_givenUp = false;
};
