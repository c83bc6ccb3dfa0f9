#pragma once

#include "AppState/ChatBubbleData.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The rows of one chat, in transcript order, with the lookups the live
// merge needs. The lookups use indexes that follow every change of a row's
// id or text, so merging one live message costs the same in a chat of any
// length; rows are appended or replaced all at once, and only rarely one
// is taken out (a copy that was not delivered).
class ChatTranscript : public QObject
{
    Q_OBJECT

public:
    explicit ChatTranscript(QObject *parent = nullptr);

    const QList<ChatBubbleDataPtr> &rows() const noexcept { return m_rows; }
    qsizetype size() const noexcept { return m_rows.size(); }
    bool isEmpty() const noexcept { return m_rows.isEmpty(); }

    void setRows(QList<ChatBubbleDataPtr> rows);
    void append(ChatBubbleDataPtr row);
    // Takes `row` out; false when it is not here. Rebuilds the indexes, so
    // it costs the length of the chat.
    bool remove(const ChatBubbleDataPtr &row);

    // The first row whose message id is exactly `messageId`, temporary or not.
    ChatBubbleDataPtr firstWithMessageId(const QString &messageId) const;
    // The most recent row the user sent that still waits for its server id
    // (none, or a temporary one), with exactly this text and a writer equal
    // to `sender` ignoring case (both absent also counts as equal).
    ChatBubbleDataPtr lastAwaitingEcho(const QString &text, const std::optional<QString> &sender) const;
    // Whether a row not from the user with exactly this text lies less than
    // `windowMs` from `now`. A row whose server id differs from a server
    // `messageId` is a different message and does not count.
    bool hasRecentRowFromOthers(const QString &text, const std::optional<QString> &messageId, const QDateTime &now,
                                qint64 windowMs) const;

    static bool isTemporaryId(const QString &messageId);

Q_SIGNALS:
    // The whole list was replaced.
    void rowsReset();
    // One row was added at `index` (always the end).
    void rowAppended(qsizetype index);
    // The row at `index` was taken out.
    void rowRemoved(qsizetype index);

private:
    struct IndexedKeys
    {
        qsizetype position = 0;
        std::optional<QString> messageId;
        QString message;
        bool awaitingEcho = false;
    };

    void trackAll();
    void track(const ChatBubbleDataPtr &row, qsizetype position);
    void reindex(const ChatBubbleData *row);
    void addToIndexes(const ChatBubbleData *row, const IndexedKeys &keys);
    void removeFromIndexes(const ChatBubbleData *row, const IndexedKeys &keys);
    ChatBubbleData *rowAt(qsizetype position) const { return m_rows.at(position).get(); }

    QList<ChatBubbleDataPtr> m_rows;
    QHash<const ChatBubbleData *, IndexedKeys> m_keys;
    // Positions in ascending order per key.
    QHash<QString, QList<qsizetype>> m_byMessageId;
    QHash<QString, QList<qsizetype>> m_awaitingEchoByText;
    QHash<QString, QList<qsizetype>> m_fromOthersByText;
};
