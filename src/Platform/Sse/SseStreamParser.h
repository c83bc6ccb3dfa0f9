#pragma once

#include "Platform/Sse/SseEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Splits a text/event-stream into events and comments as the bytes arrive,
// in chunks of any size. It does no I/O; the owner feeds it and receives the
// results through the handlers, synchronously, in stream order. A handler
// must not feed or reset the parser it is called from.
class SseStreamParser
{
public:
    using EventHandler = std::function<void(const SseEvent &)>;
    using CommentHandler = std::function<void(const QByteArray &)>;
    using RetryHandler = std::function<void(qint64 milliseconds)>;

    void setEventHandler(EventHandler handler) { m_onEvent = std::move(handler); }
    void setCommentHandler(CommentHandler handler) { m_onComment = std::move(handler); }
    void setRetryHandler(RetryHandler handler) { m_onRetry = std::move(handler); }

    // Longest line, and longest data of one event, that the parser holds.
    static constexpr qsizetype defaultMaxEventBytes = 8 * 1024 * 1024;
    // Longer ids are ignored: each reconnect sends the id back as a header.
    static constexpr qsizetype maxEventIdBytes = 1024;

    void setMaxEventBytes(qsizetype bytes) { m_maxEventBytes = bytes; }

    void feed(QByteArrayView chunk);

    // True once a line or an event went over the limit; the rest of the
    // stream is ignored until resetStream().
    bool overflowed() const { return m_overflowed; }

    // Starts a new stream (a new connection): drops the unfinished line and
    // event, expects a fresh byte-order mark, keeps the last event id.
    void resetStream();

    QString lastEventId() const;
    void setLastEventId(const QString &id);

private:
    void feedLines(const char *begin, const char *end);
    void processLine(const char *line, qsizetype length);
    void processField(QByteArrayView field, QByteArrayView value);
    void dispatch();
    void overflow();

    EventHandler m_onEvent;
    CommentHandler m_onComment;
    RetryHandler m_onRetry;

    QByteArray m_head;          // first bytes of a stream, until the byte-order mark is settled
    bool m_headSettled = false;
    QByteArray m_partialLine;   // a line whose end has not arrived yet
    bool m_skipLineFeed = false; // the last chunk ended on CR; a leading LF belongs to it

    QByteArray m_data;
    bool m_hasData = false;
    QByteArray m_eventType;
    QByteArray m_idBuffer;   // an id seen in the current event, taken over when it is dispatched
    bool m_idPending = false;
    QByteArray m_lastEventId;
    SseEvent *m_dispatching = nullptr; // holds the lent buffers while a handler runs
    qsizetype m_maxEventBytes = defaultMaxEventBytes;
    bool m_overflowed = false;
};
