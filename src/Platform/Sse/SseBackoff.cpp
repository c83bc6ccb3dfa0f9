/*
 * Computes reconnect delays from an attempt counter, which `connectionEnded` and `reset` clear,
 * and a server hint that can raise the base delay.
 */
#include "Platform/Sse/SseBackoff.h"

#include <QRandomGenerator>

#include <algorithm>

SseBackoff::SseBackoff(Settings settings)
    : m_settings(settings)
{
}

int SseBackoff::nextDelayMs()
{
    const qint64 ceiling = std::max(m_settings.maxDelayMs, 0);
    qint64 delay = std::clamp<qint64>(std::max<qint64>(m_settings.initialDelayMs, m_serverDelayMs), 0, ceiling);
    // Example with the defaults on the third attempt (`m_attempts` is 2): 1000 doubles twice to
    // 4000, and jitter then takes off up to 1000 at random, giving 3000 to 4000.
    for (int i = 0; i < m_attempts && delay < ceiling; ++i)
        delay = std::min(delay * 2, ceiling);
    ++m_attempts;

    const double jitter = std::clamp(m_settings.jitter, 0.0, 1.0);
    const auto spread = qint64(double(delay) * jitter);
    if (spread > 0)
        delay -= qint64(QRandomGenerator::global()->bounded(quint64(spread) + 1));
    return int(delay);
}

void SseBackoff::connectionOpened()
{
    m_openClock.start();
}

void SseBackoff::connectionEnded()
{
    // Only a connection that stayed open for at least `resetAfterMs` returns the delays to the
    // first step.
    if (m_openClock.isValid() && m_openClock.elapsed() >= m_settings.resetAfterMs)
        m_attempts = 0;
    m_openClock.invalidate();
}

void SseBackoff::setServerDelayMs(qint64 milliseconds)
{
    m_serverDelayMs = std::max<qint64>(milliseconds, 0);
}

void SseBackoff::reset()
{
    m_attempts = 0;
    m_openClock.invalidate();
}
