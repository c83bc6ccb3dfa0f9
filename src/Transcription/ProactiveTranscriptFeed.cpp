/*
 * Keeps a time-stamped list of finished turns, trimmed to the configured window on each add, and
 * on every timer period joins the texts with spaces and hands the result to the sender. Only the
 * timer drives tick, while add only grows and trims the buffer, so text builds up whether or not
 * the feed runs. Start and stop both forget the buffer and the last-send record, so a new run
 * neither repeats nor suppresses the old run's text. All timestamps and gap checks go through the
 * swappable clock.
 */
#include "Transcription/ProactiveTranscriptFeed.h"

#include "Foundation/Logging/Logger.h"

#include <QTimer>

using namespace Qt::StringLiterals;

ProactiveTranscriptFeed::ProactiveTranscriptFeed(const TranscriberTimings &timings, Sender send, QObject *parent)
    : QObject(parent)
    , m_timings(timings)
    , m_send(std::move(send))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(m_timings.feedIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &ProactiveTranscriptFeed::tick);
}

void ProactiveTranscriptFeed::start()
{
    forget();
    m_timer->start();
    KLOG_INFO(Audio, u"✅ Started proactive agent processing (every "_s
                         + QString::number(m_timings.feedIntervalMs / 1000) + u"s)"_s);
}

void ProactiveTranscriptFeed::stop()
{
    m_timer->stop();
    forget();
    KLOG_INFO(Audio, u"🛑 Stopped proactive agent processing"_s);
}

bool ProactiveTranscriptFeed::isRunning() const
{
    return m_timer->isActive();
}

void ProactiveTranscriptFeed::add(const QString &text)
{
    const QDateTime now = m_clock();
    m_chunks.append({text, now});
    const QDateTime cutoff = now.addMSecs(-m_timings.feedWindowMs);
    // Trimming happens only here, so after a quiet spell tick can still send chunks older than the
    // window; with a 20 000 ms window, a chunk added at t=0 stays until an add after t=20 000.
    m_chunks.removeIf([&](const Chunk &chunk) { return chunk.timestamp < cutoff; });
}

void ProactiveTranscriptFeed::tick()
{
    if (m_chunks.isEmpty())
        return;
    const QDateTime now = m_clock();
    // Example with a 4 500 ms gap: last send at t=10 000, a tick at t=14 400 returns (4 400 < 4
    // 500), one at t=15 000 goes on.
    if (m_lastSendTime.isValid() && m_lastSendTime.msecsTo(now) < m_timings.feedMinimumGapMs)
        return;
    const QString window = bufferedTexts().join(u' ');
    if (window.size() < minimumCharacters || window == m_lastSentWindow)
        return;
    // Recorded before sending, so the next tick skips an unchanged window even if this send fails.
    m_lastSendTime = now;
    m_lastSentWindow = window;
    KLOG_INFO(Audio, u"📤 Sending "_s + QString::number(window.size()) + u" chars to proactive agent (buffer: "_s
                         + QString::number(m_chunks.size()) + u" chunks)"_s);
    if (m_send)
        m_send(window);
}

QStringList ProactiveTranscriptFeed::bufferedTexts() const
{
    QStringList texts;
    texts.reserve(m_chunks.size());
    for (const Chunk &chunk : m_chunks)
        texts.append(chunk.text);
    return texts;
}

void ProactiveTranscriptFeed::forget()
{
    m_chunks.clear();
    m_lastSendTime = {};
    m_lastSentWindow.clear();
}
