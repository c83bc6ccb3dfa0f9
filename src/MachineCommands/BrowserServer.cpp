/*
 * Serves a loopback-only HTTP bridge that hands queued scripts to a browser extension and reports
 * the extension's answers back as Qt signals. start() binds an IPv4 listener, and an IPv6 one when
 * it can. Each accepted socket becomes a BrowserConnection that calls checkHeaders() on the header
 * block. The connection then emits either requestReceived, which route() sends to the register,
 * poll or response handler, or requestRefused. enqueueCommand() adds each command to
 * m_commandQueue and m_commandMetadata together; handlePoll() takes it from the queue only, and
 * takeCommand() removes it from both when an answer arrives or expireUnansweredCommands() gives
 * up. Two timers drive the poll and answer time-outs and a periodic "not registered" reminder.
 */
#include "MachineCommands/BrowserServer.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Foundation/System/SharedInstance.h"
#include "KestrinShared/Json/Iso8601Date.h"
#include "MachineCommands/BrowserConnection.h"
#include "MachineCommands/PairedExtensionFolder.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A gap of more than this since the last poll ends the connection.
constexpr qint64 connectionTimeoutMs = 15'000;
// The "not yet registered" reminder is repeated no more often than this.
constexpr qint64 statusReminderMs = 30'000;

// The timeout timer checks once a second, so a lost extension is noticed within about a second of
// the 15 s gap passing; setCheckIntervals() can change both intervals.
constexpr std::chrono::milliseconds defaultTimeoutCheckInterval{1000};
// This timer only checks. With these defaults the first reminder comes at the fourth check, about
// 40 s after construction, because at the 30 s check the gap is not yet more than 30 s.
constexpr std::chrono::milliseconds defaultStatusCheckInterval{10'000};
// A warning that any local process can provoke is written at most once per
// this with a count.
constexpr std::chrono::milliseconds warningInterval{10'000};

// The extension's nonce is its own random hex; anything much longer is not one.
constexpr qsizetype maxNonceLength = 256;
// The pairing check's body: its type and nonce. The only body taken from a
// peer that has not shown the secret.
constexpr qint64 maxHandshakeBodyBytes = 1024;

// Internet date-time with milliseconds in UTC, as the extension expects
// "server_enqueued_at".
QString fractionalTimestamp(const QDateTime &time)
{
    // The "zzz" pattern always writes three digits, so 2 ms past the second prints as .002;
    // toUTC() keeps the literal Z true whatever zone the clock returns.
    return time.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"_s);
}

// Yields only a top-level object: a parse error, or a root that is an array or a scalar, gives
// nullopt, and callers treat both the same.
std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Null, numbers and missing keys all come back as nullopt rather than as an empty string, so
// callers can tell absence from "".
std::optional<QString> optionalText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A missing or unreadable flag counts as success; numbers read as a flag
// only when they are 0 or 1.
bool readSuccess(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    // So 1 reads as true and 0 as false, while 2, 0.5 or the string "false" fall through to the
    // default of true.
    if (value.isDouble() && (value.toDouble() == 0.0 || value.toDouble() == 1.0))
        return value.toDouble() == 1.0;
    return true;
}

// Only strings reach Iso8601Date::parse; numbers or null give nullopt, which callers either
// replace with their own time or leave empty.
std::optional<QDateTime> readTime(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return Iso8601Date::parse(value.toString());
}

} // namespace

QString BrowserServer::extensionsPageAddress()
{
    return u"chrome://extensions"_s;
}

// An instance registered with SharedInstance wins on every call. Otherwise a function-local static
// is built once, on first use, with the current user's pairing.
BrowserServer &BrowserServer::shared()
{
    if (BrowserServer *owned = SharedInstance<BrowserServer>::owned())
        return *owned;
    static BrowserServer instance(BridgePairing::forCurrentUser());
    return instance;
}

void BrowserServer::setPairing(BridgePairing pairing)
{
    // Takes effect at the next checkHeaders() and the next proof in handleRegister(), because both
    // read m_pairing when they run.
    m_pairing = std::move(pairing);
    KLOG_INFO(Browser, u"[BROWSER_SERVER] Pairing secret renewed"_s);
}

BrowserServer::BrowserServer(BridgePairing pairing, Clock clock, OneShotTimerFactory timers, QObject *parent)
    : QObject(parent)
    , m_pairing(std::move(pairing))
    , m_clock(std::move(clock))
    , m_timers(timers ? std::move(timers) : QtOneShotTimer::factory())
    , m_bodyBudget(std::make_shared<BridgeBodyBudget>(m_limits.bodyBudgetBytes))
    , m_tooManyConnectionsLog(Logger::Level::Warning, Logger::Category::Browser,
                              u"[BROWSER_SERVER] Too many open connections"_s, warningInterval, m_timers)
    , m_foreignHostLog(Logger::Level::Warning, Logger::Category::Browser,
                       u"[BROWSER_SERVER] Refusing request with a foreign Host header"_s, warningInterval, m_timers)
    , m_foreignOriginLog(Logger::Level::Warning, Logger::Category::Browser,
                         u"[BROWSER_SERVER] Refusing request from a foreign origin"_s, warningInterval, m_timers)
    , m_unpairedLog(Logger::Level::Warning, Logger::Category::Browser,
                    u"[BROWSER_SERVER] Refusing request without the pairing secret"_s, warningInterval, m_timers)
    , m_unreadableLog(Logger::Level::Warning, Logger::Category::Browser,
                      u"[BROWSER_SERVER] Refusing unreadable request"_s, warningInterval, m_timers)
    , m_tooSlowLog(Logger::Level::Warning, Logger::Category::Browser,
                   u"[BROWSER_SERVER] Refusing request that came too slowly"_s, warningInterval, m_timers)
    , m_overBudgetLog(Logger::Level::Warning, Logger::Category::Browser,
                      u"[BROWSER_SERVER] Refusing request body: the bridge holds too much already"_s, warningInterval,
                      m_timers)
{
    // Starts the reminder's clock at construction, so the first "not yet registered" message waits
    // a full reminder period.
    m_lastExtensionCheck = now();
    m_timeoutCheckTimer.setInterval(defaultTimeoutCheckInterval);
    m_extensionCheckTimer.setInterval(defaultStatusCheckInterval);
    // Neither timer runs until start() starts it, and stop() stops both, so these slots run only
    // while a listener is open.
    connect(&m_timeoutCheckTimer, &QTimer::timeout, this, &BrowserServer::checkConnectionTimeout);
    connect(&m_extensionCheckTimer, &QTimer::timeout, this, &BrowserServer::checkExtensionStatus);
    // It stops taking the extension's calls as the program quits.
    if (const QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &BrowserServer::stop);
}

BrowserServer::~BrowserServer()
{
    // The connections are children and go with this object; they must not
    // call back into it while it is being torn down.
    for (BrowserConnection *connection : std::as_const(m_connections))
        disconnect(connection, nullptr, this, nullptr);
}

QDateTime BrowserServer::now() const
{
    // A supplied Clock replaces the system clock everywhere this class reads the time: poll times,
    // answer time-outs and the reminder.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void BrowserServer::start(int port)
{
    // The range is checked on the int before it is narrowed to quint16, so 70000 throws rather
    // than wrapping to 4464.
    if (port < 0 || port > 65535)
        throw BrowserServerError::invalidPort(port);
    // Restarting closes the old listeners and connections first; queued commands survive because
    // stop() leaves them alone.
    if (isRunning())
        stop();

    // Loopback only: every caller is on this machine, and nothing from the
    // network may queue scripts for the user's browser.
    auto *ipv4Listener = new QTcpServer(this);
    // The IPv4 listener is required. On failure it is deleted before m_ipv4Listener is set, so
    // isRunning() stays false.
    if (!listenOn(ipv4Listener, QHostAddress(QHostAddress::LocalHost), quint16(port))) {
        const QString reason = ipv4Listener->errorString();
        delete ipv4Listener;
        KLOG_ERROR(Browser, u"❌ [BROWSER_SERVER] Server failed to start: "_s + reason);
        throw BrowserServerError::listenFailed(reason);
    }
    m_ipv4Listener = ipv4Listener;
    // Reads the port actually bound, which differs from the argument when port is 0, so the IPv6
    // listener below takes the same number.
    m_port = ipv4Listener->serverPort();

    // Browsers may resolve "localhost" to ::1 first; without IPv6 loopback
    // the IPv4 listener serves alone. When another process holds the port on
    // ::1, though, the extension would talk to it and not to us.
    auto *ipv6Listener = new QTcpServer(this);
    // Binding m_port rather than port keeps both listeners on one number, even when port 0 asked
    // for any.
    if (listenOn(ipv6Listener, QHostAddress(QHostAddress::LocalHostIPv6), m_port)) {
        m_ipv6Listener = ipv6Listener;
    } else if (ipv6Listener->serverError() == QAbstractSocket::AddressInUseError) {
        const QString reason = u"IPv6 loopback: "_s + ipv6Listener->errorString();
        delete ipv6Listener;
        // The IPv4 listener is already up, so stop() tears it down. With port 0 the whole start
        // repeats on a fresh number; with a fixed port the caller gets the exception.
        stop();
        if (port == 0)
            return start(0); // another free port on both
        KLOG_ERROR(Browser, u"❌ [BROWSER_SERVER] Server failed to start: "_s + reason);
        throw BrowserServerError::listenFailed(reason);
    } else {
        // Any other IPv6 failure, such as a system without IPv6 loopback, is only logged at debug
        // level, and the server runs on IPv4 alone.
        KLOG_DEBUG(Browser, u"[BROWSER_SERVER] IPv6 loopback not available: "_s + ipv6Listener->errorString());
        delete ipv6Listener;
    }

    KLOG_INFO(Browser, u"✅ [BROWSER_SERVER] Server listening on port "_s + QString::number(m_port.load())
                           + u" - Ready for Chrome extension"_s);

    // The timers start only once the listeners are settled, since a failed start returns or throws
    // before reaching here.
    m_extensionCheckTimer.start();
    m_timeoutCheckTimer.start();
}

bool BrowserServer::listenOn(QTcpServer *listener, const QHostAddress &address, quint16 port)
{
    if (!listener->listen(address, port))
        return false;
    // The listener is captured so each signal drains the server that raised it; both listeners
    // feed one handler and one connection list.
    connect(listener, &QTcpServer::newConnection, this, [this, listener] { handleNewConnections(listener); });
    return true;
}

void BrowserServer::stop()
{
    // A second stop(), or the aboutToQuit call after an explicit stop, does nothing because
    // isRunning() is already false.
    if (!isRunning())
        return;
    for (QTcpServer *listener : {m_ipv4Listener, m_ipv6Listener}) {
        if (!listener)
            continue;
        listener->close();
        // close() stops accepting at once; the objects themselves are freed later by the event
        // loop.
        listener->deleteLater();
    }
    m_ipv4Listener = nullptr;
    m_ipv6Listener = nullptr;
    m_port = 0;

    // The list is swapped out first, so removeConnection() finds nothing during this loop. Each
    // connection is also disconnected before closing, so its closed signal cannot reach this
    // object.
    const QList<BrowserConnection *> connections = std::exchange(m_connections, {});
    for (BrowserConnection *connection : connections) {
        disconnect(connection, nullptr, this, nullptr);
        connection->close();
        connection->deleteLater();
    }

    m_timeoutCheckTimer.stop();
    m_extensionCheckTimer.stop();
    KLOG_INFO(Browser, u"[BROWSER_SERVER] Server cancelled"_s);
}

bool BrowserServer::isRunning() const
{
    // Only the IPv4 listener counts, since start() fails without it but runs without IPv6.
    return m_ipv4Listener != nullptr;
}

quint16 BrowserServer::port() const
{
    return m_port;
}

bool BrowserServer::isExtensionConnected() const
{
    return m_extensionConnected;
}

bool BrowserServer::isExtensionPolling() const
{
    const qint64 lastPollMs = m_lastPollMs.load();
    // noPollTime is the smallest qint64, so it is tested before the subtraction. A poll exactly 15
    // 000 ms old still counts; one 15 001 ms old does not.
    return lastPollMs != noPollTime && now().toMSecsSinceEpoch() - lastPollMs <= connectionTimeoutMs;
}

bool BrowserServer::hasIssuedCommand(const QString &id) const
{
    // m_commandMetadata holds each command from enqueue until takeCommand() removes it, whether or
    // not /poll has handed it out.
    if (m_commandMetadata.contains(id))
        return true;
    return std::any_of(m_commandQueue.cbegin(), m_commandQueue.cend(),
                       [&](const QueuedCommand &command) { return command.id == id; });
}

void BrowserServer::setCheckIntervals(std::chrono::milliseconds connectionTimeoutCheck,
                                      std::chrono::milliseconds statusCheck)
{
    m_timeoutCheckTimer.setInterval(connectionTimeoutCheck);
    m_extensionCheckTimer.setInterval(statusCheck);
}

void BrowserServer::setLimits(const Limits &limits)
{
    // makeRoomForConnection() and enqueueCommand() read the new counts at once, and connections
    // accepted from now on get the new connection limits.
    m_limits = limits;
    // Connections still open keep the budget they reserved from.
    m_bodyBudget = std::make_shared<BridgeBodyBudget>(limits.bodyBudgetBytes);
}

void BrowserServer::handleNewConnections(QTcpServer *listener)
{
    // One newConnection signal may stand for several sockets, so every pending one is drained
    // here.
    while (QTcpSocket *socket = listener->nextPendingConnection()) {
        if (!makeRoomForConnection()) {
            // Every place is held by a connection that showed the secret.
            m_tooManyConnectionsLog.write();
            // abort() drops the socket without a graceful close; no connection object took it, so
            // it is deleted here at once.
            socket->abort();
            delete socket;
            continue;
        }
        // Each connection shares the current body budget, judges its header block through
        // checkHeaders(), and is parented to this server.
        auto *connection = new BrowserConnection(
            socket, m_limits.connection, m_bodyBudget,
            [this](const BridgeHttpRequest &head, qint64 declaredBodyLength) {
                return checkHeaders(head, declaredBodyLength);
            },
            m_timers, this);
        // Appending keeps m_connections oldest first, which oldestUnauthenticatedConnection()
        // relies on.
        m_connections.append(connection);
        connect(connection, &BrowserConnection::requestReceived, this, &BrowserServer::handleHttpRequest);
        connect(connection, &BrowserConnection::requestRefused, this, &BrowserServer::refuseRequest);
        connect(connection, &BrowserConnection::closed, this, &BrowserServer::removeConnection);
        connection->start();
    }
}

bool BrowserServer::makeRoomForConnection()
{
    // Every connection starts without having shown the secret, the
    // extension's too; so a new one is never turned away for the sake of
    // older strangers, and the ones that have shown it keep their places.
    bool closedOne = false;
    // With the defaults of 32 and 24: if 24 strangers are open, the 25th arrival closes the oldest
    // of them. If 32 are open and 10 of them are paired, the oldest of the 22 strangers goes.
    while (m_connections.size() >= m_limits.maxConnections
           || unauthenticatedConnectionCount() >= m_limits.maxUnauthenticatedConnections) {
        BrowserConnection *oldest = oldestUnauthenticatedConnection();
        if (!oldest)
            return false;
        // The extension sends its request with the connection; if that is
        // waiting to be read, it is judged (and shows the secret) first.
        oldest->readWaiting();
        // readWaiting() may authenticate the connection or make it leave the list. Either way the
        // loop tests the limits again and looks for the next oldest stranger.
        if (!m_connections.contains(oldest) || oldest->isAuthenticated())
            continue;
        oldest->close();
        // It is removed here directly. removeOne() then makes a later closed signal for the same
        // connection do nothing.
        removeConnection(oldest);
        closedOne = true;
    }
    // The throttled warning is written once per round of closing, not once for each connection
    // closed.
    if (closedOne)
        m_tooManyConnectionsLog.write();
    return true;
}

BrowserConnection *BrowserServer::oldestUnauthenticatedConnection() const
{
    const auto found = std::find_if(m_connections.cbegin(), m_connections.cend(),
                                    [](const BrowserConnection *connection) { return !connection->isAuthenticated(); });
    return found == m_connections.cend() ? nullptr : *found;
}

qsizetype BrowserServer::unauthenticatedConnectionCount() const
{
    return std::count_if(m_connections.cbegin(), m_connections.cend(),
                         [](const BrowserConnection *connection) { return !connection->isAuthenticated(); });
}

void BrowserServer::removeConnection(BrowserConnection *connection)
{
    // removeOne() returns false on a second call for the same connection, so deleteLater() is
    // scheduled at most once from here.
    if (m_connections.removeOne(connection))
        connection->deleteLater();
}

// Runs in the order Host, Origin, secret, so a foreign Host gets 403 even with the right secret.
// It returns 403 or 401 to refuse and 0 otherwise; the second value is true only for a matching
// secret.
BrowserConnection::Admission BrowserServer::checkHeaders(const BridgeHttpRequest &head, qint64 declaredBodyLength)
{
    // A page that rebinds its own host name to 127.0.0.1 reaches this port
    // with its own name in Host; only requests addressed to the bridge pass.
    if (!isOwnHost(head.headerValues(u"Host"))) {
        m_foreignHostLog.write();
        return {403, false};
    }
    // Browsers name the page behind a request in Origin; only the extension
    // may drive the bridge from a browser.
    if (!checkOrigin(head.headerValues(u"Origin")).allowed) {
        m_foreignOriginLog.write();
        return {403, false};
    }

    // The secret proves the extension; anyone else reads and changes
    // nothing, and sends no body beyond the pairing check's few bytes.
    const QStringList pairingValues = head.headerValues(QString::fromLatin1(bridgePairingHeader));
    // Exactly one pairing header must be present. Two copies, even both correct, fall through to
    // the unpaired rules below.
    if (pairingValues.size() == 1 && m_pairing.matches(pairingValues.first().toUtf8()))
        return {0, true};
    // The handshake qualifies only when no pairing header is sent at all, so a wrong secret on
    // /register gets 401 rather than the proof.
    const bool handshake = head.method == u"POST" && head.path == u"/register" && pairingValues.isEmpty();
    // A declared body of up to 1024 bytes passes unpaired; one of 1025 bytes is refused with 401
    // at the header stage.
    if (handshake && declaredBodyLength <= maxHandshakeBodyBytes)
        return {0, false};
    // Preflights pass without the secret, but only with no declared body; route() answers them 200
    // and changes nothing.
    if (head.method == u"OPTIONS" && declaredBodyLength == 0)
        return {0, false};
    m_unpairedLog.write();
    return {401, false};
}

void BrowserServer::handleHttpRequest(BrowserConnection *connection, const BridgeHttpRequest &request)
{
    // Host, origin and secret were judged with the header block.
    BridgeHttpResponse response = route(request, connection->isAuthenticated());
    // CORS headers come first and the handler's own headers follow. The origin is echoed only when
    // it matched the extension pattern, and a request without Origin gets no Allow-Origin header.
    response.headers = corsHeaders(checkOrigin(request.headerValues(u"Origin")).echo) + response.headers;
    connection->send(response);
}

void BrowserServer::refuseRequest(BrowserConnection *connection, int status)
{
    // A refusal of the header block was logged where it was decided.
    if (status == 400 || status == 431)
        m_unreadableLog.write();
    else if (status == 408)
        m_tooSlowLog.write();
    else if (status == 413)
        m_overBudgetLog.write();
    // Refusals never echo an origin. Only 400, 431, 408 and 413 are logged above; the rest were
    // logged by checkHeaders().
    BridgeHttpResponse response = BridgeHttpResponse::withoutBody(status);
    response.headers = corsHeaders(std::nullopt);
    connection->send(response);
}

BridgeHttpResponse BrowserServer::route(const BridgeHttpRequest &request, bool paired)
{
    // OPTIONS is answered before the pairing test, so preflights succeed on any path.
    if (request.method == u"OPTIONS")
        return BridgeHttpResponse::withoutBody(200);
    // /register is routed even for unpaired callers, because handleRegister() answers the
    // nonce-only pairing check.
    if (request.method == u"POST" && request.path == u"/register")
        return handleRegister(request.body, paired);
    if (!paired)
        return BridgeHttpResponse::withoutBody(401);
    // Method and path must both match, so GET /response or POST /poll end in 404.
    if (request.method == u"GET" && request.path == u"/poll")
        return handlePoll();
    if (request.method == u"POST" && request.path == u"/response")
        return handleResponse(request.body);
    return BridgeHttpResponse::withoutBody(404);
}

BridgeHttpResponse BrowserServer::handlePoll()
{
    // Every paired poll refreshes the time, whether or not a command is waiting.
    m_lastPollMs = now().toMSecsSinceEpoch();
    // Only a poll that finds the extension disconnected posts a change; later polls post nothing.
    if (!m_extensionConnected) {
        markConnected();
        KLOG_INFO(Browser, u"✅✅✅ [BROWSER_SERVER] Chrome extension marked connected via poll"_s);
        postConnectionChanged(true);
    }

    // 204 tells the extension there is nothing to run yet.
    if (m_commandQueue.isEmpty())
        return BridgeHttpResponse::withoutBody(204);

    // The command stays in the metadata table until its answer arrives or
    // its time runs out.
    const QueuedCommand command = m_commandQueue.takeFirst();
    // Setting handedOutAt starts the answer time-out. A command never polled has no such time and
    // never expires.
    if (auto entry = m_commandMetadata.find(command.id); entry != m_commandMetadata.end())
        entry->handedOutAt = now();
    BridgeHttpResponse response =
        BridgeHttpResponse::withBody(200, QJsonDocument(command.payload).toJson(QJsonDocument::Compact));
    response.headers.emplaceBack("Content-Type", "application/json");
    return response;
}

BridgeHttpResponse BrowserServer::handleRegister(const QByteArray &body, bool paired)
{
    const std::optional<QJsonObject> object = jsonObject(body);
    // A body that is not an object whose type is "extension" is refused for strangers, but a
    // paired caller still gets 200 OK.
    if (!object || object->value(u"type"_s) != u"extension"_s) {
        if (!paired) {
            // Anyone can send this as often as they like.
            m_unpairedLog.write();
            return BridgeHttpResponse::withoutBody(401);
        }
        KLOG_WARNING(Browser, u"[BROWSER_SERVER] Invalid registration request"_s);
        return BridgeHttpResponse::withBody(200, "OK");
    }
    // The extension checks that this bridge knows the secret before it sends
    // the secret at all, so the nonce alone gets the proof and nothing else.
    const QJsonValue nonce = object->value(u"nonce"_s);
    // A nonce must be a non-empty string of at most 256 characters, counted in UTF-16 units. A
    // 257-character one counts as no nonce.
    const bool hasNonce = nonce.isString() && !nonce.toString().isEmpty() && nonce.toString().size() <= maxNonceLength;
    if (!paired && !hasNonce) {
        m_unpairedLog.write();
        return BridgeHttpResponse::withoutBody(401);
    }

    // Unlike a poll, a paired registration posts true even when the extension is already
    // connected. It sets no poll time, so checkConnectionTimeout() leaves it connected until a
    // poll has been seen and then missed.
    if (paired) {
        markConnected();
        KLOG_INFO(Browser,
                  u"✅✅✅ [BROWSER_SERVER] Chrome extension REGISTERED SUCCESSFULLY! Commands will now be accepted."_s);
        postConnectionChanged(true);
    }
    // A paired registration without a nonce gets a plain OK; one with a nonce also gets the proof
    // below.
    if (!hasNonce)
        return BridgeHttpResponse::withBody(200, "OK");
    KLOG_DEBUG(Browser, u"[BROWSER_SERVER] Answering a pairing check"_s);
    // The proof is computed from the nonce's UTF-8 bytes with the current pairing and returned as
    // Latin-1 text.
    const QJsonObject proof{{u"proof"_s, QString::fromLatin1(m_pairing.proof(nonce.toString().toUtf8()))}};
    BridgeHttpResponse response = BridgeHttpResponse::withBody(200, QJsonDocument(proof).toJson(QJsonDocument::Compact));
    response.headers.emplaceBack("Content-Type", "application/json");
    return response;
}

BridgeHttpResponse BrowserServer::handleResponse(const QByteArray &body)
{
    const std::optional<QJsonObject> object = jsonObject(body);
    // A body that is not an object, or whose id is not a string, gets 400; numeric ids are not
    // converted.
    if (!object || !object->value(u"id"_s).isString())
        return BridgeHttpResponse::withoutBody(400);

    const QString id = object->value(u"id"_s).toString();
    // Only answers to commands this bridge handed out go on; anything else
    // could pose as a result of the agent's work.
    const std::optional<QueuedCommand> command = takeCommand(id);
    if (!command) {
        KLOG_WARNING(Browser, u"[BROWSER_SERVER] Ignoring response for unknown command "_s + id);
        return BridgeHttpResponse::withBody(200, "OK");
    }

    BrowserCommandResponse response;
    response.id = id;
    response.chatId = command->chatId;
    response.success = readSuccess(object->value(u"success"_s));
    if (object->contains(u"result"_s))
        response.rawResult = object->value(u"result"_s);
    response.error = optionalText(object->value(u"error"_s));
    response.code = command->code;
    response.enqueuedAt = command->enqueuedAt;
    // A missing or non-string completed_at falls back to the server's current time.
    response.completedAt = readTime(object->value(u"completed_at"_s)).value_or(now());
    response.toolUseId = command->toolUseId;

    if (!response.success) {
        // The page's error may quote what the page holds.
        KLOG_ERROR(Browser, u"❌ [BROWSER_SERVER] Browser command "_s + id + u" failed ("_s
                                + QString::number(response.error.value_or(QString()).size())
                                + u" characters of error)"_s);
        // The full text goes to debug level only, as "Unknown error" when the extension sent none.
        KLOG_DEBUG(Browser, u"[BROWSER_SERVER] Browser command "_s + id + u" error: "_s
                                + response.error.value_or(u"Unknown error"_s));
    }
    // The lambda captures the response by value, so the queued emit does not depend on this
    // handler's locals.
    postResponse(response);
    return BridgeHttpResponse::withBody(200, "OK");
}

BrowserServer::EnqueueOutcome BrowserServer::enqueueCommand(const QJsonObject &object)
{
    // Shape checks run first and server state after, so a malformed command reports InvalidCommand
    // even while the server is stopped.
    const QJsonValue idValue = object.value(u"id"_s);
    if (!idValue.isString()) {
        KLOG_ERROR(Browser, u"[BROWSER_SERVER] Missing command id in payload: keys ["_s + object.keys().join(u", "_s)
                                + u"]"_s);
        return EnqueueOutcome::InvalidCommand;
    }
    const QString id = idValue.toString();
    const QString describedKeys = u"keys ["_s + object.keys().join(u", "_s) + u"]"_s;
    if (!object.value(u"command"_s).isString()) {
        KLOG_ERROR(Browser, u"[BROWSER_SERVER] Missing command type for command "_s + id + u": "_s + describedKeys);
        return EnqueueOutcome::InvalidCommand;
    }
    const QJsonValue paramsValue = object.value(u"params"_s);
    if (!paramsValue.isObject()) {
        KLOG_ERROR(Browser, u"[BROWSER_SERVER] Missing params for command "_s + id + u": "_s + describedKeys);
        return EnqueueOutcome::InvalidCommand;
    }
    const QJsonObject params = paramsValue.toObject();
    // A top-level chat id that is present wins, even when it is unusable.
    const QJsonValue chatIdValue =
        object.contains(u"chat_id"_s) ? object.value(u"chat_id"_s) : params.value(u"chat_id"_s);
    if (!chatIdValue.isString()) {
        KLOG_ERROR(Browser, u"[BROWSER_SERVER] Missing chat_id for command "_s + id + u": "_s + describedKeys);
        return EnqueueOutcome::InvalidCommand;
    }
    // A missing or non-string "code" becomes an empty script, not an error.
    const QString code = params.value(u"code"_s).toString();

    if (!isRunning()) {
        KLOG_ERROR(Browser, u"❌ [BROWSER_SERVER] Command "_s + id + u" rejected - the server is not running"_s);
        return EnqueueOutcome::NotRunning;
    }
    if (!m_extensionConnected) {
        KLOG_CRITICAL(Browser, u"🚨🚨🚨 [BROWSER_SERVER] REJECTING COMMAND - Chrome extension NOT REGISTERED!"_s);
        KLOG_ERROR(Browser, u"❌ [BROWSER_SERVER] Command "_s + id
                                + u" rejected - Extension must poll or register first"_s);
        return EnqueueOutcome::ExtensionNotConnected;
    }
    // Measured in UTF-8 bytes: under the default 1 048 576-byte limit, 600 000 characters that
    // each take two bytes (1 200 000 bytes) are refused.
    if (code.toUtf8().size() > m_limits.maxScriptBytes) {
        KLOG_ERROR(Browser, u"❌ [BROWSER_SERVER] Command "_s + id + u" rejected - script of "_s
                                + QString::number(code.toUtf8().size()) + u" bytes is too large"_s);
        return EnqueueOutcome::ScriptTooLarge;
    }
    // Two pending commands with one id could not be told apart when answered.
    if (m_commandMetadata.contains(id)) {
        KLOG_ERROR(Browser, u"❌ [BROWSER_SERVER] Command "_s + id + u" rejected - a command with this id is pending"_s);
        return EnqueueOutcome::DuplicateId;
    }
    // The count includes commands handed out and still unanswered, so 64 slow answers block new
    // commands until they are answered or expire.
    if (m_commandMetadata.size() >= m_limits.maxPendingCommands) {
        KLOG_ERROR(Browser, u"❌ [BROWSER_SERVER] Command "_s + id + u" rejected - "_s
                                + QString::number(m_commandMetadata.size()) + u" commands are pending"_s);
        return EnqueueOutcome::QueueFull;
    }

    QueuedCommand command;
    command.id = id;
    command.chatId = chatIdValue.toString();
    command.code = code;
    command.toolUseId = optionalText(object.value(u"tool_use_id"_s));
    command.enqueuedAt = now();
    command.clientQueuedAt = readTime(object.value(u"queued_at"_s));
    command.payload = object;
    // The stored payload is the caller's object with server_enqueued_at added; params is written
    // back from the copy already read.
    command.payload.insert(u"server_enqueued_at"_s, fractionalTimestamp(command.enqueuedAt));
    command.payload.insert(u"params"_s, params);

    // Both containers get the same copy: the queue sets the order of handing out, and the hash
    // finds a command by id when its answer comes.
    m_commandQueue.append(command);
    m_commandMetadata.insert(id, command);
    return EnqueueOutcome::Queued;
}

bool BrowserServer::isOwnHost(const QStringList &hostValues) const
{
    if (hostValues.size() != 1)
        return false;
    const QString &host = hostValues.first();
    // The last colon splits off the port, so "[::1]:9876" yields the name "[::1]"; a Host without
    // a port is refused.
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon < 0)
        return false;
    const QStringView name = QStringView(host).first(colon);
    const QStringView portText = QStringView(host).sliced(colon + 1);

    // At most five digits keeps toUInt() in range. "09876" still matches 9876, because the number
    // is compared, not the text.
    const bool digitsOnly = !portText.isEmpty() && portText.size() <= 5
                            && std::all_of(portText.begin(), portText.end(),
                                           [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!digitsOnly || portText.toUInt() != m_port)
        return false;
    // localhost is compared without regard to case and the literal addresses exactly; any other
    // name, including an unbracketed IPv6 address, is refused.
    return name.compare(u"localhost", Qt::CaseInsensitive) == 0 || name == u"127.0.0.1" || name == u"[::1]";
}

BrowserServer::OriginCheck BrowserServer::checkOrigin(const QStringList &originValues)
{
    // The extension's worker need not name itself; the pairing secret is
    // what proves it.
    if (originValues.isEmpty())
        return {true, std::nullopt};
    // The pattern is anchored, so anything after the identifier, such as a trailing slash, fails;
    // the static expression is compiled once.
    static const QRegularExpression extensionOrigin(
        QRegularExpression::anchoredPattern(u"chrome-extension://[A-Za-z0-9]+"_s));
    // Two Origin headers are refused even when they are identical.
    if (originValues.size() != 1 || !extensionOrigin.match(originValues.first()).hasMatch())
        return {false, std::nullopt};
    return {true, originValues.first()};
}

BridgeHttpResponse::Headers BrowserServer::corsHeaders(const std::optional<QString> &origin)
{
    BridgeHttpResponse::Headers headers;
    if (origin)
        headers.emplaceBack("Access-Control-Allow-Origin", origin->toUtf8());
    headers.emplaceBack("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    headers.emplaceBack("Access-Control-Allow-Headers", "Content-Type");
    // Every response, refusals included, asks the client to close the connection after it.
    headers.emplaceBack("Connection", "close");
    return headers;
}

std::optional<BrowserServer::QueuedCommand> BrowserServer::takeCommand(const QString &id)
{
    // The hash lookup decides. The command is also removed from the queue in case it was never
    // polled, so an answer or an expiry ends it either way.
    const auto entry = m_commandMetadata.find(id);
    if (entry == m_commandMetadata.end())
        return std::nullopt;
    QueuedCommand command = std::move(*entry);
    m_commandMetadata.erase(entry);
    m_commandQueue.removeIf([&](const QueuedCommand &queued) { return queued.id == id; });
    return command;
}

void BrowserServer::expireUnansweredCommands()
{
    const QDateTime current = now();
    QStringList expired;
    // Ids are collected first and removed afterwards, because takeCommand() erases from the hash
    // being walked.
    for (auto entry = m_commandMetadata.cbegin(); entry != m_commandMetadata.cend(); ++entry) {
        const std::optional<QDateTime> &handedOutAt = entry->handedOutAt;
        // With the 120 000 ms default, a command handed out 120 000 ms ago is kept, while one
        // handed out 120 001 ms ago expires.
        if (handedOutAt && handedOutAt->msecsTo(current) > m_limits.answerTimeout.count())
            expired.append(entry.key());
    }
    for (const QString &id : std::as_const(expired)) {
        const std::optional<QueuedCommand> command = takeCommand(id);
        KLOG_WARNING(Browser, u"⚠️ [BROWSER_SERVER] Browser command "_s + id + u" was not answered in time"_s);
        BrowserCommandResponse response;
        response.id = id;
        response.chatId = command->chatId;
        response.success = false;
        // Whole seconds only: 90 500 ms would read as 90 seconds.
        response.error = u"The browser extension did not answer within "_s
                         + QString::number(m_limits.answerTimeout.count() / 1000) + u" seconds"_s;
        response.code = command->code;
        response.enqueuedAt = command->enqueuedAt;
        response.completedAt = current;
        response.toolUseId = command->toolUseId;
        postResponse(response);
    }
}

void BrowserServer::checkConnectionTimeout()
{
    // Answer time-outs are checked on every tick, even while the extension is not connected.
    expireUnansweredCommands();
    const qint64 lastPollMs = m_lastPollMs.load();
    if (!m_extensionConnected || lastPollMs == noPollTime)
        return;
    const qint64 elapsedMs = now().toMSecsSinceEpoch() - lastPollMs;
    if (elapsedMs <= connectionTimeoutMs)
        return;
    KLOG_WARNING(Browser, u"⚠️ [BROWSER_SERVER] Extension connection timeout (no poll for "_s
                              + QString::number(elapsedMs / 1000) + u"s)"_s);
    m_extensionConnected = false;
    // Resetting to noPollTime makes later ticks return early, and the next poll reports the
    // connection again.
    m_lastPollMs = noPollTime;
    postConnectionChanged(false);
}

void BrowserServer::checkExtensionStatus()
{
    // Once any poll or paired registration has marked the extension, the reminder stops for good,
    // even after a time-out.
    if (m_isExtensionRegistered)
        return;
    const QDateTime current = now();
    if (m_lastExtensionCheck.msecsTo(current) <= statusReminderMs)
        return;
    KLOG_INFO(Browser, u"⏳ [BROWSER] Chrome extension not yet registered. Waiting for connection..."_s);
    KLOG_INFO(Browser, u"💡 [BROWSER] Tip: Load the folder "_s + PairedExtensionFolder::defaultFolder()
                           + u" in Chrome at "_s + extensionsPageAddress());
    m_lastExtensionCheck = current;
}

void BrowserServer::markConnected()
{
    m_extensionConnected = true;
    m_isExtensionRegistered = true;
}

void BrowserServer::postConnectionChanged(bool connected)
{
    // The queued call defers the emit to the event loop, so listeners never run inside the request
    // handling that caused it.
    QMetaObject::invokeMethod(
        this, [this, connected] { Q_EMIT extensionConnectionChanged(connected); }, Qt::QueuedConnection);
}

void BrowserServer::postResponse(const BrowserCommandResponse &response)
{
    QMetaObject::invokeMethod(
        this, [this, response] { Q_EMIT responseReceived(response); }, Qt::QueuedConnection);
}
