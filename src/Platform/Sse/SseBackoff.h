#pragma once

#include <QElapsedTimer>

// Reconnect timing of the event stream: a first delay, doubled with each
// further consecutive attempt up to a ceiling, with random jitter, and back
// to the start once a connection has stayed up long enough.
class SseBackoff
{
public:
    struct Settings
    {
        int initialDelayMs = 1'000;
        int maxDelayMs = 30'000;
        int resetAfterMs = 60'000;
        // Fraction of each delay that may be taken off at random, so many
        // clients dropped together do not return together.
        double jitter = 0.25;
    };

    SseBackoff() = default;
    explicit SseBackoff(Settings settings);

    // The delay before the next attempt; each call counts one attempt.
    int nextDelayMs();

    void connectionOpened();
    void connectionEnded();
    // The server's "retry" hint; it can lengthen the first delay, never shorten it.
    void setServerDelayMs(qint64 milliseconds);
    void reset();

    const Settings &settings() const { return m_settings; }

private:
    Settings m_settings;
    qint64 m_serverDelayMs = 0;
    int m_attempts = 0;
    QElapsedTimer m_openClock;
};
