#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Keeps one running program per user. The first launch listens on a local
// socket only its user may open; a later launch hands its message (a
// "kestrin:" link, or "show") to the first one and leaves.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    static inline const QString showMessage = QStringLiteral("show");
    // Longest message a later launch may send; anything longer is dropped.
    static constexpr qsizetype maxMessageBytes = 16 * 1024;

    // The per-user socket: inside XDG_RUNTIME_DIR when there is one, else a
    // name carrying the user id.
    static QString defaultServerName();

    explicit SingleInstanceGuard(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // Sends `message` to a running first instance; true when it took it.
    // Blocks for at most `timeoutMs`, which is fine before the event loop runs.
    bool forwardToRunningInstance(const QString &message, int timeoutMs = 2000) const;

    // Becomes the first instance: removes a socket nobody answers on, then
    // listens. False when listening failed (the program then runs alone).
    bool listen();
    bool isListening() const;

    const QString &serverName() const { return m_serverName; }

Q_SIGNALS:
    // A later launch sent `message`; delivered on the event loop.
    void messageReceived(const QString &message);

private:
    void acceptConnections();
    void readMessage(QLocalSocket *socket);

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};
