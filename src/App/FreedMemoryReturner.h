#pragma once

#include <QObject>

class QTimer;

// Hands the system back, once a minute, the memory the program freed but
// the allocator kept: a long run's many threads (recorders, transcriber,
// text recognition) each free buffers in arenas of their own, which would
// otherwise hold their largest size for good. The work runs off the GUI
// thread.
class FreedMemoryReturner : public QObject
{
    Q_OBJECT

public:
    static constexpr int intervalMs = 60'000;

    explicit FreedMemoryReturner(QObject *parent = nullptr);

private:
    QTimer *m_timer = nullptr;
};
