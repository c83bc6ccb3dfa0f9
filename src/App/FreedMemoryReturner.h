#pragma once

#include <QObject>

class QTimer;

// Hands the system back, once a minute, the memory the program freed but
// the allocator kept. glibc gives back on its own only free space at the
// top of its heap (MemoryTuning); the free pages a long run leaves between
// live blocks (the recorders', transcriber's and text recognition's
// buffers, freed and made again) stay resident until trimmed. The work runs
// off the GUI thread.
class FreedMemoryReturner : public QObject
{
    Q_OBJECT

public:
    static constexpr int intervalMs = 60'000;

    explicit FreedMemoryReturner(QObject *parent = nullptr);

private:
    QTimer *m_timer = nullptr;
};
