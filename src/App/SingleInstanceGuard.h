#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

// Keeps one running program per user. The first launch listens on a local
// socket in a folder only its user may enter; a later launch hands its
// message (a "kestrin:" link, or "show") to the first one and leaves. Both
// sides make sure the other end runs as the same user before a message
// crosses, since links may carry sign-in codes.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    static inline const QString showMessage = QStringLiteral("show");
    // Asks the running program to renew the browser pairing secret.
    static inline const QString renewPairingMessage = QStringLiteral("renew-browser-pairing");
    // Longest message a later launch may send. A longer link is not handed
    // over: the running program is asked to show itself instead.
    static constexpr qsizetype maxMessageBytes = 16 * 1024;

    // What became of a later launch's message.
    enum class HandOver {
        Delivered,   // the running program took it
        Unconfirmed, // a program of ours is running but did not confirm in time
        NoneRunning, // nobody listens: this launch is the first
        Unavailable, // no safe socket (folder not private, another user's listener)
    };

    // The per-user socket: in XDG_RUNTIME_DIR when that is set and private,
    // else in a private folder of the program's own data location. Empty
    // when neither can be had.
    static QString defaultServerName();
    // Why `folder` may not hold the socket (not a real folder, another
    // user's, open to others); nothing when it is private to us.
    static std::optional<QString> privateFolderProblem(const QString &folder);

    explicit SingleInstanceGuard(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // Sends `message` to a running first instance. A message over the limit
    // (or with a line break) is refused and "show" is sent instead. Blocks
    // for at most three times `timeoutMs`, which is fine before the event loop runs.
    HandOver handOverToRunningInstance(const QString &message, int timeoutMs = 2000) const;
    // Whether a launch that got `result` leaves the work to the running
    // program: whenever one of ours is there, so no second one ever starts.
    static bool launchShouldExit(HandOver result);

    // Becomes the first instance: removes a socket left behind (only after a
    // connection to it was refused), then listens. False when listening
    // failed (the program then runs alone).
    bool listen();
    bool isListening() const;
    // Stops listening and removes the socket, so that a program started
    // after this one (a relaunch) can become the first instance.
    void stopListening();

    const QString &serverName() const { return m_serverName; }

Q_SIGNALS:
    // A later launch sent `message`; delivered on the event loop.
    void messageReceived(const QString &message);

private:
    bool listensInPrivateFolder() const;
    bool nobodyAnswers() const;
    void acceptConnections();
    void readMessage(QLocalSocket *socket);

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};
