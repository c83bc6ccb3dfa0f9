#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

// Keeps one meeting's finished turns safe on disk while it runs: segments
// are batched into "raw_transcript.txt" (private to the user) in the
// meeting's folder, each followed by a blank line, on a serial queue of its
// own; the last ten are published as `recentTranscript`. Every operation
// may be called from any thread; `recentTranscript` changes on the
// manager's own thread. The meeting recorder makes one per meeting.
class TranscriptManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString recentTranscript READ recentTranscript NOTIFY recentTranscriptChanged)

public:
    static constexpr int maxChunkSize = 50;
    static constexpr int maxRecentSegments = 10;

    explicit TranscriptManager(const QString &meetingFolder, QObject *parent = nullptr);
    ~TranscriptManager() override;

    QString rawTranscriptPath() const;
    const QString &recentTranscript() const { return m_recentTranscript; }

    // Queues one segment; empty text is ignored.
    void addTranscriptSegment(const QString &segment);
    // Queues a write of the buffered segments.
    void flushToDisk();
    // Everything written so far, buffered segments first written. When the
    // file cannot be read (or was never set up), every segment of this
    // meeting from memory. Never fails.
    QCoro::Task<QString> getCompleteTranscript();
    // Queues the last write and closes the file; later segments are kept in
    // memory only.
    void close();

Q_SIGNALS:
    void recentTranscriptChanged();

private:
    struct State;

    void rememberRecent(const QString &segment);

    std::shared_ptr<State> m_state;
    QThreadPool m_queue;
    QStringList m_recentSegments;
    QString m_recentTranscript;
};
