#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A real HTTP/1.1 server on 127.0.0.1 (ephemeral port) that answers with
// scripted replies per method and path and records every request. Tests
// point BACKEND_BASE_URL (or any other base URL) at `baseUrl()`.
class FakeBackend : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;           // wait before answering
        bool held = false;         // wait until releaseHeldReplies()
        bool closeMidReply = false; // send half the body, then drop the connection
        QList<QByteArray> chunks;   // when set, sent as a chunked reply, one write per chunk
        int chunkIntervalMs = 0;    // pause between chunks
        bool keepStreamOpen = false; // chunked: leave the stream open after the chunks
        // Writes `body` over and over, as fast as the client reads, until it
        // hangs up: chunked, or raw after "Content-Length: announcedLength"
        // when that is set (a length the body never ends at).
        bool endlessBody = false;
        qint64 announcedLength = -1;

        static Reply json(int status, const QByteArray &body);
        static Reply text(int status, const QByteArray &body);
        // A 200 "text/event-stream" reply that writes `chunks` and stays open.
        static Reply eventStream(const QList<QByteArray> &chunks = {});
        // A redirect (301, 302, 303, 307 or 308) to `location`, with a short body.
        static Reply redirect(int status, const QByteArray &location);
    };

    // One part of a multipart/form-data body.
    struct Part
    {
        QString name;
        QString fileName; // empty for a field
        QByteArray contentType; // empty for a field
        QByteArray bytes;
    };

    struct Request
    {
        QByteArray method;
        QString path;  // without the query
        QString query; // raw query text, without "?"
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        // The length of a body that a discarding route read and dropped.
        qint64 discardedBodyBytes = 0;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        // The body read as a JSON object; empty when it holds no object.
        QJsonObject jsonBody() const;
        // The boundary of a multipart/form-data body; empty for any other.
        QByteArray multipartBoundary() const;
        // The parts of a multipart/form-data body in order; empty when the
        // body is no such form or its framing is broken.
        QList<Part> parts() const;
        // The first part named `name`; a part with no name when there is none.
        Part part(const QString &name) const;
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    // Starts listening; false when no port could be bound.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>", without a trailing slash.
    QString baseUrl() const;

    // Replies to `method` + `path` with `reply` from now on, replacing
    // whatever was scripted for that route.
    void on(const QByteArray &method, const QString &path, const Reply &reply);
    // Replies with each of `replies` in turn; the last one repeats.
    void onSequence(const QByteArray &method, const QString &path, const QList<Reply> &replies);
    // A handler decides the reply for every request of this route.
    void onRequest(const QByteArray &method, const QString &path, Handler handler);
    // The reply for any route that has no script; 404 by default.
    void setFallback(const Reply &reply);
    // Reads the bodies of `method` + `path` as they arrive and keeps none of
    // them (only their length), so a large upload costs the server nothing.
    void discardBodiesOf(const QByteArray &method, const QString &path);

    QList<Request> requests() const;
    QList<Request> requestsTo(const QString &path) const;
    int requestCount() const;
    void clearRequests();

    // Sends every held reply (Reply::held) now; the number sent.
    int releaseHeldReplies();
    // Writes more data into every open chunked stream.
    void pushChunk(const QByteArray &chunk);
    // Ends every open chunked stream and closes its connection.
    void closeStreams();
    // Replies with an endless body whose client has not hung up yet.
    int endlessRepliesOpen() const;

Q_SIGNALS:
    void requestReceived(const FakeBackend::Request &request);

private:
    struct Route
    {
        QList<Reply> replies;
        Handler handler;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    // Begins dropping the body of the request at the front of `buffer` when its route discards bodies.
    bool startDiscarding(QTcpSocket *socket, QByteArray &buffer);
    void deliver(QTcpSocket *socket, const Request &request);
    void respond(QTcpSocket *socket, const Request &request);
    void sendReply(QTcpSocket *socket, const Reply &reply);
    void streamEndlessly(QTcpSocket *socket, const Reply &reply);
    Reply replyFor(const Request &request);

    QTcpServer *m_server = nullptr;
    QHash<QString, Route> m_routes;
    Reply m_fallback;
    QList<QPair<QPointer<QTcpSocket>, Reply>> m_heldReplies;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QString> m_discardingRoutes;
    // A request whose body is being read and dropped, and the bytes still to come.
    struct Discarding
    {
        Request request;
        qint64 remaining = 0;
    };
    QHash<QTcpSocket *, Discarding> m_discarding;
    QList<QTcpSocket *> m_openStreams;
    QList<QTcpSocket *> m_endlessStreams;
    mutable QMutex m_mutex;
};
