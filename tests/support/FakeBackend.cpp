/*
 * Serves HTTP/1.1 over a QTcpServer: each connection's bytes gather in a per-socket buffer,
 * onReadyRead takes complete requests off its front, deliver records them under the mutex and
 * emits requestReceived, and respond answers through replyFor and sendReply. A route answers from
 * a reply sequence or a handler; anything unscripted gets the fallback, a 404 JSON reply by
 * default. sendReply writes a fixed-length, chunked, endless or half-sent reply, while held and
 * delayed replies wait on a list or a timer. Routes marked for discarding drop body bytes as they
 * arrive instead of buffering them.
 */
#include "FakeBackend.h"

#include <QJsonDocument>
#include <QPointer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// The method is upper-cased, so "post" and "POST" share one route, while the path must match
// exactly: "POST /auth/v1/token".
QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method.toUpper()) + u' ' + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Unlisted codes still send their number, only with this generic phrase.
    default: return "Status";
    }
}

// Parses the request line and headers at the front of `buffer` into
// `request`; the offset of the body, or -1 while the head is incomplete.
qsizetype parseHead(const QByteArray &buffer, FakeBackend::Request &request)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return -1;
    // Splitting on '\n' leaves a '\r' on each line, which trimmed() removes below.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Cleared first, so a reused Request keeps no headers from an earlier parse.
    request = {};
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype questionMark = target.indexOf('?');
    request.path = QString::fromUtf8(questionMark < 0 ? target : target.left(questionMark));
    request.query = questionMark < 0 ? QString() : QString::fromUtf8(target.mid(questionMark + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Names are lower-cased and a repeated name keeps its last value; lines without a colon,
        // or starting with one, are skipped.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // The body begins right after the "\r\n\r\n" that ends the head.
    return headerEnd + 4;
}

// Parses one complete request from the front of `buffer`; false while incomplete.
bool takeRequest(QByteArray &buffer, FakeBackend::Request &request)
{
    const qsizetype bodyStart = parseHead(buffer, request);
    if (bodyStart < 0)
        return false;
    if (request.headers.value("transfer-encoding").toLower() == "chunked") {
        QByteArray body;
        qsizetype pos = bodyStart;
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // Each chunk starts with a hex size line, as in "1a\r\n" followed by 26 bytes and
            // "\r\n"; a size line that is not hex returns false, just as an incomplete one does.
            const qsizetype size = buffer.mid(pos, lineEnd - pos).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            // The whole chunk and its closing CRLF must be in the buffer before any of it is used;
            // for the size-0 chunk this asks for "0\r\n\r\n".
            if (buffer.size() < lineEnd + 2 + size + 2)
                return false;
            if (size == 0) {
                // lineEnd sits at the CRLF after "0", so adding 4 steps past it and the final
                // blank line.
                pos = lineEnd + 4;
                break;
            }
            body += buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        request.body = body;
        buffer.remove(0, pos);
        return true;
    }

    // A request without Content-Length, or with an unreadable one, has an empty body.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < bodyStart + length)
        return false;
    request.body = buffer.mid(bodyStart, length);
    // Only the consumed bytes go, so a pipelined next request stays at the front for the next
    // pass.
    buffer.remove(0, bodyStart + length);
    return true;
}

FakeBackend::Reply replyOfType(const QByteArray &contentType, int status, const QByteArray &body)
{
    FakeBackend::Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", contentType}};
    reply.body = body;
    return reply;
}

} // namespace

FakeBackend::Reply FakeBackend::Reply::json(int status, const QByteArray &body)
{
    return replyOfType("application/json", status, body);
}

FakeBackend::Reply FakeBackend::Reply::text(int status, const QByteArray &body)
{
    return replyOfType("text/plain", status, body);
}

FakeBackend::Reply FakeBackend::Reply::eventStream(const QList<QByteArray> &chunks)
{
    Reply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.chunks = chunks;
    reply.keepStreamOpen = true;
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::redirect(int status, const QByteArray &location)
{
    Reply reply = replyOfType("text/plain", status, "moved");
    // Appended after Content-Type, so both headers are sent.
    reply.headers.append({"Location", location});
    return reply;
}

QJsonObject FakeBackend::Request::jsonBody() const
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray FakeBackend::Request::multipartBoundary() const
{
    const QByteArray type = header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    // Only this exact prefix matches: "multipart/form-data; boundary=abc" gives "abc", while other
    // spacing or letter case gives nothing.
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

QList<FakeBackend::Part> FakeBackend::Request::parts() const
{
    const QByteArray boundary = multipartBoundary();
    if (boundary.isEmpty())
        return {};
    const QByteArray delimiter = "--" + boundary;
    const QByteArray closing = delimiter + "--\r\n";
    // The body must open with the first delimiter line and end with the closing one, or nothing is
    // returned.
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith(closing))
        return {};
    QList<Part> found;
    qsizetype at = delimiter.size() + 2;
    // Stops once at reaches the closing delimiter, which sits in the last closing.size() bytes.
    while (at < body.size() - closing.size()) {
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        // Each part ends at the CRLF just before the next delimiter, so its bytes exclude that
        // CRLF.
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (headEnd < 0 || next < 0 || headEnd > next)
            return {};
        Part part;
        for (const QByteArray &line : body.mid(at, headEnd - at).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-type:")) {
                part.contentType = trimmed.mid(13).trimmed();
            } else if (trimmed.toLower().startsWith("content-disposition:")) {
                const auto quoted = [&trimmed](const QByteArray &key) {
                    const qsizetype start = trimmed.indexOf("; " + key + "=\"");
                    if (start < 0)
                        return QString();
                    // Steps past "; ", the "=" and the opening quote: for "name" the match ";
                    // name=\"" is 4 + 4 bytes long.
                    const qsizetype from = start + key.size() + 4;
                    return QString::fromUtf8(trimmed.mid(from, trimmed.indexOf('"', from) - from));
                };
                part.name = quoted("name");
                part.fileName = quoted("filename");
            }
        }
        part.bytes = body.mid(headEnd + 4, next - headEnd - 4);
        found.append(part);
        // Skips CRLF, the delimiter and two more bytes: the CRLF before a next part, or the "--"
        // of the closing delimiter, which ends the loop.
        at = next + 2 + delimiter.size() + 2;
    }
    return found;
}

FakeBackend::Part FakeBackend::Request::part(const QString &name) const
{
    for (const Part &candidate : parts())
        if (candidate.name == name)
            return candidate;
    // With no such part, the empty name of a default Part is what shows it.
    return {};
}

FakeBackend::FakeBackend(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_fallback = Reply::json(404, R"({"error":"not found"})");
    // A process that plays the backend is a test: what the code under test
    // keeps on disk (the kept sign-in, say) goes to Qt's test folders, never
    // among the user's own data or into the user's keyring.
    QStandardPaths::setTestModeEnabled(true);
    connect(m_server, &QTcpServer::newConnection, this, &FakeBackend::onNewConnection);
}

FakeBackend::~FakeBackend()
{
    closeStreams();
}

bool FakeBackend::start()
{
    // Port 0 lets the system pick a free port; port() reads which.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeBackend::port() const
{
    return m_server->serverPort();
}

QString FakeBackend::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeBackend::on(const QByteArray &method, const QString &path, const Reply &reply)
{
    onSequence(method, path, {reply});
}

void FakeBackend::onSequence(const QByteArray &method, const QString &path, const QList<Reply> &replies)
{
    QMutexLocker locker(&m_mutex);
    // Assigning a new Route drops any earlier sequence position or handler for the same key.
    m_routes[routeKey(method, path)] = Route{replies, {}};
}

void FakeBackend::onRequest(const QByteArray &method, const QString &path, Handler handler)
{
    QMutexLocker locker(&m_mutex);
    m_routes[routeKey(method, path)] = Route{{}, std::move(handler)};
}

void FakeBackend::setFallback(const Reply &reply)
{
    QMutexLocker locker(&m_mutex);
    m_fallback = reply;
}

QList<FakeBackend::Request> FakeBackend::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

QList<FakeBackend::Request> FakeBackend::requestsTo(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int FakeBackend::requestCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_requests.size());
}

void FakeBackend::clearRequests()
{
    QMutexLocker locker(&m_mutex);
    m_requests.clear();
}

void FakeBackend::onNewConnection()
{
    // One newConnection signal may stand for several pending connections, so all are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Disconnecting forgets every per-socket state, and the socket is deleted later because
        // this runs inside its own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_discarding.remove(socket);
            m_openStreams.removeAll(socket);
            m_endlessStreams.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void FakeBackend::discardBodiesOf(const QByteArray &method, const QString &path)
{
    QMutexLocker locker(&m_mutex);
    m_discardingRoutes.insert(routeKey(method, path));
}

void FakeBackend::onReadyRead(QTcpSocket *socket)
{
    // The buffer lives across readyRead calls, so a request split over several reads is completed
    // later.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        // While a dropped body is still arriving, incoming bytes only count down its remaining
        // length; once it is complete the request is delivered with an empty body and the loop
        // goes on with whatever followed.
        if (const auto discarding = m_discarding.find(socket); discarding != m_discarding.end()) {
            const qint64 dropped = std::min<qint64>(discarding->remaining, buffer.size());
            buffer.remove(0, dropped);
            discarding->remaining -= dropped;
            if (discarding->remaining > 0)
                return;
            const Request request = m_discarding.take(socket).request;
            deliver(socket, request);
            continue;
        }
        // Only when the route discards does the head get taken here; otherwise takeRequest parses
        // the request whole.
        if (startDiscarding(socket, buffer))
            continue;
        Request request;
        if (!takeRequest(buffer, request))
            return;
        deliver(socket, request);
    }
}

bool FakeBackend::startDiscarding(QTcpSocket *socket, QByteArray &buffer)
{
    {
        QMutexLocker locker(&m_mutex);
        // Checked first so that routes without discarding never parse the head twice.
        if (m_discardingRoutes.isEmpty())
            return false;
    }
    Request request;
    const qsizetype bodyStart = parseHead(buffer, request);
    if (bodyStart < 0)
        return false;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_discardingRoutes.contains(routeKey(request.method, request.path)))
            return false;
    }
    bool knownLength = false;
    const qint64 length = request.headers.value("content-length").toLongLong(&knownLength);
    // Only bodies of a known fixed length are dropped; chunked or unknown bodies are buffered as
    // usual.
    if (!knownLength || request.headers.value("transfer-encoding").toLower() == "chunked")
        return false;
    // The head goes now; body bytes already in the buffer are dropped on the next pass through the
    // discarding branch.
    buffer.remove(0, bodyStart);
    request.discardedBodyBytes = length;
    m_discarding.insert(socket, Discarding{request, length});
    return true;
}

void FakeBackend::deliver(QTcpSocket *socket, const Request &request)
{
    {
        QMutexLocker locker(&m_mutex);
        // Recorded before the signal and the reply, so a connected slot already finds it in
        // requests().
        m_requests.append(request);
    }
    Q_EMIT requestReceived(request);
    respond(socket, request);
}

FakeBackend::Reply FakeBackend::replyFor(const Request &request)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_routes.find(routeKey(request.method, request.path));
    if (it == m_routes.end())
        return m_fallback;
    // The handler is copied and the lock released before the call, so a handler can call back into
    // this object without blocking on the non-recursive mutex.
    if (it->handler) {
        const Handler handler = it->handler;
        locker.unlock();
        return handler(request);
    }
    if (it->replies.isEmpty())
        return m_fallback;
    // The first reply is taken while more than one is left, so [A, B] answers A, then B on every
    // later request.
    return it->replies.size() > 1 ? it->replies.takeFirst() : it->replies.first();
}

void FakeBackend::respond(QTcpSocket *socket, const Request &request)
{
    const Reply reply = replyFor(request);
    // A held reply waits for releaseHeldReplies(), which sends it at once without applying
    // delayMs.
    if (reply.held) {
        m_heldReplies.append({QPointer<QTcpSocket>(socket), reply});
        return;
    }
    if (reply.delayMs <= 0) {
        sendReply(socket, reply);
        return;
    }
    // The guard makes the timer skip a socket deleted before it fires.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(reply.delayMs, this, [this, guarded, reply] {
        if (guarded)
            sendReply(guarded, reply);
    });
}

int FakeBackend::releaseHeldReplies()
{
    int sent = 0;
    // The list is swapped out first, so a reply held while these are sent waits for the next
    // release; gone sockets are skipped and not counted.
    for (const auto &[socket, reply] : std::exchange(m_heldReplies, {})) {
        if (!socket)
            continue;
        sendReply(socket, reply);
        ++sent;
    }
    return sent;
}

void FakeBackend::sendReply(QTcpSocket *socket, const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";

    // An endless body takes precedence over chunks and over a plain body.
    if (reply.endlessBody) {
        head += reply.announcedLength >= 0 ? "Content-Length: " + QByteArray::number(reply.announcedLength) + "\r\n\r\n"
                                           : QByteArray("Transfer-Encoding: chunked\r\n\r\n");
        socket->write(head);
        streamEndlessly(socket, reply);
        return;
    }

    if (!reply.chunks.isEmpty() || reply.keepStreamOpen) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(head);
        m_openStreams.append(socket);
        QPointer<QTcpSocket> guarded(socket);
        int delay = 0;
        // Chunk i is sent i × chunkIntervalMs after the head: three chunks at 100 ms go out at 0,
        // 100 and 200, and the terminator, unless the stream stays open, at 300.
        for (const QByteArray &chunk : reply.chunks) {
            QTimer::singleShot(delay, this, [guarded, chunk] {
                if (guarded)
                    guarded->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
            });
            delay += reply.chunkIntervalMs;
        }
        if (!reply.keepStreamOpen) {
            QTimer::singleShot(delay, this, [this, guarded] {
                if (!guarded)
                    return;
                guarded->write("0\r\n\r\n");
                // Leaving the open list stops pushChunk and closeStreams from writing after the
                // terminator.
                m_openStreams.removeAll(guarded.data());
            });
        }
        return;
    }

    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    // Content-Length announces the whole body but only half is sent: a 10-byte body says 10 and
    // sends 5.
    if (reply.closeMidReply) {
        socket->write(head + reply.body.left(reply.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    // Apart: a socket keeps a large array it is given as it is, where
    // joining the two would copy the whole body first.
    socket->write(head);
    socket->write(reply.body);
}

void FakeBackend::streamEndlessly(QTcpSocket *socket, const Reply &reply)
{
    Q_ASSERT(!reply.body.isEmpty());
    // With a length announced the raw body repeats; otherwise each repeat is framed as one chunk.
    const QByteArray piece = reply.announcedLength >= 0
        ? reply.body
        : QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n";
    m_endlessStreams.append(socket);
    // Keeps a little queued, so the stream goes only as fast as the client reads.
    const auto topUp = [socket, piece] {
        // Writes until 256 KiB are queued; each bytesWritten calls this again, so the pace follows
        // how fast the client reads.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
            if (socket->write(piece) < 0)
                return;
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

int FakeBackend::endlessRepliesOpen() const
{
    // Counts down only as clients disconnect, since the endless list is cleared only in the
    // disconnect handler.
    return int(m_endlessStreams.size());
}

void FakeBackend::pushChunk(const QByteArray &chunk)
{
    // Every socket still in the open list gets the chunk, including event streams whose scripted
    // chunks are still waiting on their timers.
    for (QTcpSocket *socket : std::as_const(m_openStreams))
        socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
}

void FakeBackend::closeStreams()
{
    // Copied and cleared first, so the disconnect handler's removeAll, which can run inside
    // disconnectFromHost, does not change the list being walked.
    const QList<QTcpSocket *> streams = m_openStreams;
    m_openStreams.clear();
    for (QTcpSocket *socket : streams) {
        socket->write("0\r\n\r\n");
        socket->flush();
        socket->disconnectFromHost();
    }
}
