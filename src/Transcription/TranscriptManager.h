#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

// Keeps one meeting's finished turns safe on disk while it runs: each
// segment is appended to "raw_transcript.txt" (private to the user) in the
// meeting's folder as it comes, followed by a blank line and synced to disk,
// on a serial queue of its own, so a crash loses none of them; the last ten
// are published as `recentTranscript`. Every operation
// may be called from any thread; `recentTranscript` changes on the
// manager's own thread. The meeting recorder makes one per meeting.
class TranscriptManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString recentTranscript READ recentTranscript NOTIFY recentTranscriptChanged)

public:
    static constexpr int maxRecentSegments = 10;

    explicit TranscriptManager(const QString &meetingFolder, QObject *parent = nullptr);
    ~TranscriptManager() override;

    QString rawTranscriptPath() const;
    const QString &recentTranscript() const { return m_recentTranscript; }

    // Queues one segment and its write; empty text is ignored.
    void addTranscriptSegment(const QString &segment);
    // Queues another write of segments whose write failed (a full disk).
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
