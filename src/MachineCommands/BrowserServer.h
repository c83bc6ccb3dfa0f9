#pragma once

#include "MachineCommands/BridgeHttpRequest.h"
#include "MachineCommands/BridgeHttpResponse.h"
#include "MachineCommands/BrowserCommandResponse.h"
#include "MachineCommands/BrowserServerError.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <limits>
#include <functional>
#include <optional>

class BrowserConnection;
class QHostAddress;
class QTcpServer;

// The local HTTP bridge through which the companion browser extension runs
// scripts for the agent. The extension polls "/poll" for the next queued
// command and posts each outcome to "/response"; the program queues scripts
// through "/command". Listens on the loopback interfaces only and answers
// only requests addressed to itself, so web pages cannot drive it.
//
// Lives on the main thread, which owns all of its state; its signals are
// emitted from the event loop after the reply that caused them was queued.
// port(), isExtensionConnected() and isExtensionPolling() may be read from
// any thread.
class BrowserServer : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr int defaultPort = 9876;
    // The browser page where unpacked extensions are loaded.
    static QString extensionsPageAddress();

    // The bridge of the process, made on first use.
    static BrowserServer &shared();

    // `clock` stands in for the current time (poll times, time-outs, the
    // status log); empty means the real clock. isExtensionPolling() calls it
    // on the reader's thread.
    explicit BrowserServer(Clock clock = {}, QObject *parent = nullptr);
    ~BrowserServer() override;

    // Listens on 127.0.0.1 and, when the system has it, ::1. Port 0 picks any
    // free port; port() tells which. Throws BrowserServerError.
    void start(int port);
    // Stops listening, drops open connections and the timers. Queued
    // commands and the connection state are kept.
    void stop();
    bool isRunning() const;
    // The bound port; 0 while not running.
    quint16 port() const;

    // True from the first poll or valid registration until polls have been
    // missing for longer than the time-out.
    bool isExtensionConnected() const;
    // An extension poll was seen no longer than the time-out ago.
    bool isExtensionPolling() const;
    // The id was accepted by "/command" and has not been answered yet.
    bool hasIssuedCommand(const QString &id) const;

    // How often the poll time-out and the status log are checked.
    void setCheckIntervals(std::chrono::milliseconds connectionTimeoutCheck, std::chrono::milliseconds statusCheck);

Q_SIGNALS:
    // Once for every answer to a command this bridge handed out.
    void responseReceived(const BrowserCommandResponse &response);
    // true on the first poll (and every valid registration), false when
    // polls time out.
    void extensionConnectionChanged(bool connected);

private:
    struct QueuedCommand
    {
        QString id;
        QString chatId;
        QString code;
        std::optional<QString> toolUseId;
        QDateTime enqueuedAt;
        std::optional<QDateTime> clientQueuedAt;
        // What "/poll" hands to the extension.
        QJsonObject payload;
    };

    QDateTime now() const;
    bool listenOn(QTcpServer *listener, const QHostAddress &address, quint16 port);
    void handleNewConnections(QTcpServer *listener);
    void removeConnection(BrowserConnection *connection);
    void handleHttpRequest(BrowserConnection *connection, const BridgeHttpRequest &request);
    void refuseRequest(BrowserConnection *connection, int status);
    BridgeHttpResponse route(const BridgeHttpRequest &request);
    BridgeHttpResponse handlePoll();
    BridgeHttpResponse handleRegister(const QByteArray &body);
    BridgeHttpResponse handleResponse(const QByteArray &body);
    BridgeHttpResponse handleCommand(const QByteArray &body);
    struct OriginCheck
    {
        bool allowed = false;
        // The origin to name in Access-Control-Allow-Origin, when there was one.
        std::optional<QString> echo;
    };

    bool isOwnHost(const QStringList &hostValues) const;
    static OriginCheck checkOrigin(const QStringList &originValues);
    static BridgeHttpResponse::Headers corsHeaders(const std::optional<QString> &origin);
    std::optional<QueuedCommand> takeCommand(const QString &id);
    void checkConnectionTimeout();
    void checkExtensionStatus();
    void markConnected();
    void postConnectionChanged(bool connected);
    void postResponse(const BrowserCommandResponse &response);

    Clock m_clock;
    QTcpServer *m_ipv4Listener = nullptr;
    QTcpServer *m_ipv6Listener = nullptr;
    std::atomic<quint16> m_port{0};
    QSet<BrowserConnection *> m_connections;
    QList<QueuedCommand> m_commandQueue;
    QHash<QString, QueuedCommand> m_commandMetadata;
    static constexpr qint64 noPollTime = std::numeric_limits<qint64>::min();

    std::atomic<bool> m_extensionConnected{false};
    // Milliseconds since the epoch of the last poll; noPollTime when none
    // was seen since start or since the last time-out.
    std::atomic<qint64> m_lastPollMs{noPollTime};
    QTimer m_timeoutCheckTimer;
    QTimer m_extensionCheckTimer;
    QDateTime m_lastExtensionCheck;
    // Only silences the status log; never cleared.
    bool m_isExtensionRegistered = false;
};
