#pragma once

#include "MachineCommands/BridgeBodyBudget.h"
#include "MachineCommands/BridgeHttpRequest.h"
#include "MachineCommands/BridgeHttpResponse.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserCommandResponse.h"
#include "MachineCommands/BrowserConnection.h"
#include "MachineCommands/BrowserServerError.h"

#include "Foundation/Logging/ThrottledLogLine.h"
#include "Foundation/System/OneShotTimer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <limits>
#include <functional>
#include <memory>
#include <optional>

class QHostAddress;
class QTcpServer;

// The local HTTP bridge through which the companion browser extension runs
// scripts for the agent. The program queues scripts in-process with
// enqueueCommand(); the extension polls "/poll" for the next one and posts
// each outcome to "/response". Listens on the loopback interfaces only,
// answers only requests addressed to itself, and reads or changes its state
// only for requests that carry the pairing secret, so neither web pages nor
// other local processes can drive it. "/register" answers the extension's
// nonce with the pairing proof, so the extension can tell this bridge from a
// stranger on the port.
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

    // The shell's bridge; without the shell, one made on first use with this
    // user's pairing secret.
    static BrowserServer &shared();

    // What the bridge allows; tests make these small.
    struct Limits
    {
        BrowserConnection::Limits connection;
        // Connections open at once. A new one makes room by closing the
        // oldest connection that has not shown the pairing secret; when
        // every one has, the new one is closed at once.
        int maxConnections = 32;
        // Of these, the most that may be open without having shown the
        // secret; a new one beyond closes the oldest of them.
        int maxUnauthenticatedConnections = 24;
        // Request bodies held in memory together, counted as they arrive.
        qint64 bodyBudgetBytes = 64LL * 1024 * 1024;
        // Commands queued or handed out and not yet answered.
        int maxPendingCommands = 64;
        // The script of one command, in UTF-8 bytes.
        qsizetype maxScriptBytes = 1024 * 1024;
        // How long a command handed to the extension may go unanswered.
        std::chrono::milliseconds answerTimeout{120'000};
    };

    // How enqueueCommand() took a command.
    enum class EnqueueOutcome {
        Queued,
        NotRunning,            // the bridge is not listening
        ExtensionNotConnected, // no extension has polled or registered
        InvalidCommand,        // id, command, params or chat id missing
        ScriptTooLarge,
        QueueFull,
        DuplicateId, // a command with this id is still pending
    };

    // `pairing` is the secret shared with the extension. `clock` stands in
    // for the current time (poll times, time-outs, the status log); empty
    // means the real clock. isExtensionPolling() calls it on the reader's
    // thread. `timers` drive the connections' deadlines and the intervals of
    // the repeated warnings; empty means real timers. It stops as the
    // application quits.
    explicit BrowserServer(BridgePairing pairing, Clock clock = {}, OneShotTimerFactory timers = {},
                           QObject *parent = nullptr);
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
    // The id was accepted by enqueueCommand() and has not been answered yet.
    bool hasIssuedCommand(const QString &id) const;

    // Queues a command for the extension: an object with "id", "command",
    // "params" (with the script in "code") and "chat_id" (top level, or in
    // "params"). Its answer arrives through responseReceived(); a command the
    // extension took but never answered is answered as failed once
    // Limits::answerTimeout has passed.
    EnqueueOutcome enqueueCommand(const QJsonObject &command);

    const BridgePairing &pairing() const { return m_pairing; }
    // From now on only `pairing`'s secret is accepted (a renewed one).
    void setPairing(BridgePairing pairing);

    // How often the poll and answer time-outs and the status log are checked.
    void setCheckIntervals(std::chrono::milliseconds connectionTimeoutCheck, std::chrono::milliseconds statusCheck);
    // Connections already open keep the limits they started with.
    void setLimits(const Limits &limits);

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
        // When "/poll" handed it out; the answer time-out runs from here.
        std::optional<QDateTime> handedOutAt;
        // What "/poll" hands to the extension.
        QJsonObject payload;
    };

    QDateTime now() const;
    bool listenOn(QTcpServer *listener, const QHostAddress &address, quint16 port);
    void handleNewConnections(QTcpServer *listener);
    // Closes the oldest connections that have not shown the secret until
    // one more fits; false when every open connection has shown it.
    bool makeRoomForConnection();
    BrowserConnection *oldestUnauthenticatedConnection() const;
    qsizetype unauthenticatedConnectionCount() const;
    void removeConnection(BrowserConnection *connection);
    BrowserConnection::Admission checkHeaders(const BridgeHttpRequest &head, qint64 declaredBodyLength);
    void handleHttpRequest(BrowserConnection *connection, const BridgeHttpRequest &request);
    void refuseRequest(BrowserConnection *connection, int status);
    BridgeHttpResponse route(const BridgeHttpRequest &request, bool paired);
    BridgeHttpResponse handlePoll();
    BridgeHttpResponse handleRegister(const QByteArray &body, bool paired);
    BridgeHttpResponse handleResponse(const QByteArray &body);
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
    void expireUnansweredCommands();
    void checkExtensionStatus();
    void markConnected();
    void postConnectionChanged(bool connected);
    void postResponse(const BrowserCommandResponse &response);

    BridgePairing m_pairing;
    Clock m_clock;
    OneShotTimerFactory m_timers;
    Limits m_limits;
    std::shared_ptr<BridgeBodyBudget> m_bodyBudget;
    QTcpServer *m_ipv4Listener = nullptr;
    QTcpServer *m_ipv6Listener = nullptr;
    std::atomic<quint16> m_port{0};
    // Oldest first.
    QList<BrowserConnection *> m_connections;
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

    // What any local process can make the bridge say as often as it likes
    // is written once per interval with a count.
    ThrottledLogLine m_tooManyConnectionsLog;
    ThrottledLogLine m_foreignHostLog;
    ThrottledLogLine m_foreignOriginLog;
    ThrottledLogLine m_unpairedLog;
    ThrottledLogLine m_unreadableLog;
    ThrottledLogLine m_tooSlowLog;
    ThrottledLogLine m_overBudgetLog;
};
