#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One event of a text/event-stream, kept as the stream's UTF-8 bytes: its
// readers decode JSON from bytes anyway, and the parser then makes no text
// conversion per event.
struct SseEvent
{
    QByteArray type;        // "message" unless the event named another
    QByteArray data;        // data lines joined with LF
    QByteArray lastEventId; // the stream's last event id when this event was dispatched

    QString text() const { return QString::fromUtf8(data); }

    bool operator==(const SseEvent &other) const = default;
};

Q_DECLARE_METATYPE(SseEvent)
