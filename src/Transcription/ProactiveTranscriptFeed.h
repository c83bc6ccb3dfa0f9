#pragma once

#include "Transcription/TranscriberTimings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// The finished text of roughly the last 20 s, offered to the backend's
// proactive agent every 5 s while a transcriber streams. Lives on the
// transcriber's thread; `send` is handed each text to go out.
class ProactiveTranscriptFeed : public QObject
{
    Q_OBJECT

public:
    using Sender = std::function<void(const QString &transcript)>;
    using Clock = std::function<QDateTime()>;

    static constexpr int contextDurationSeconds = 20;
    static constexpr qsizetype minimumCharacters = 10;

    ProactiveTranscriptFeed(const TranscriberTimings &timings, Sender send, QObject *parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Starts the periodic sends with an empty buffer: a new session never
    // sends the text of the previous one.
    void start();
    // Stops sending and forgets the buffered text.
    void stop();
    bool isRunning() const;

    // Every finished turn, whether or not the feed runs.
    void add(const QString &text);
    // One period: sends the joined window unless it is short, sent less than
    // the minimum gap ago, or unchanged since the last send.
    void tick();

    QStringList bufferedTexts() const;

private:
    struct Chunk
    {
        QString text;
        QDateTime timestamp;
    };

    void forget();

    TranscriberTimings m_timings;
    Sender m_send;
    Clock m_clock;
    QTimer *m_timer;
    QList<Chunk> m_chunks;
    QDateTime m_lastSendTime;
    QString m_lastSentWindow;
};
