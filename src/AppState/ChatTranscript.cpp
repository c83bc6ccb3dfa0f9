/*
 * Keeps a chat's rows in a list alongside three hashes that map a key to ascending row positions:
 * message id, text of user rows still awaiting an echo, and text of rows not from the user.
 * track() stores each row's keys in m_keys and connects its id and text changes to reindex(),
 * which moves the row between entries at the same position. append() indexes only the new row,
 * while setRows() and remove() disconnect every row and rebuild everything through trackAll().
 * Lookups read one entry and then the rows at its positions.
 */
#include "AppState/ChatTranscript.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Keeps `positions` ascending. An equal position goes before its duplicates, because lower_bound
// finds the first element not less than it.
void insertSorted(QList<qsizetype> &positions, qsizetype position)
{
    // Rows are appended far more often than re-keyed, so the end is the usual place.
    if (positions.isEmpty() || positions.last() < position) {
        positions.append(position);
        return;
    }
    // For [2, 7] and 4, lower_bound points at 7, giving [2, 4, 7].
    positions.insert(std::lower_bound(positions.begin(), positions.end(), position) - positions.begin(), position);
}

void removePosition(QHash<QString, QList<qsizetype>> &index, const QString &key, qsizetype position)
{
    const auto found = index.find(key);
    if (found == index.end())
        return;
    // Only one occurrence is taken out. An emptied list is erased, so a key that is found always
    // has at least one position.
    found->removeOne(position);
    if (found->isEmpty())
        index.erase(found);
}

bool sameWriter(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // Two absent writers match; one absent and one present do not.
    if (!a || !b)
        return !a && !b;
    return a->compare(*b, Qt::CaseInsensitive) == 0;
}

} // namespace

ChatTranscript::ChatTranscript(QObject *parent)
    : QObject(parent)
{
}

bool ChatTranscript::isTemporaryId(const QString &messageId)
{
    return messageId.startsWith(QLatin1String("temp-"));
}

void ChatTranscript::setRows(QList<ChatBubbleDataPtr> rows)
{
    // Without this, a row kept in the new list would be connected again by trackAll() and
    // reindexed twice per change.
    for (const ChatBubbleDataPtr &row : std::as_const(m_rows))
        QObject::disconnect(row.get(), nullptr, this, nullptr);
    m_rows = std::move(rows);
    trackAll();
    Q_EMIT rowsReset();
}

bool ChatTranscript::remove(const ChatBubbleDataPtr &row)
{
    const qsizetype position = m_rows.indexOf(row);
    if (position < 0)
        return false;
    // Every row is disconnected, not just the removed one, because trackAll() connects each
    // remaining row again.
    for (const ChatBubbleDataPtr &each : std::as_const(m_rows))
        QObject::disconnect(each.get(), nullptr, this, nullptr);
    m_rows.removeAt(position);
    // Every later position moved up by one.
    trackAll();
    Q_EMIT rowRemoved(position);
    return true;
}

void ChatTranscript::trackAll()
{
    // m_keys is cleared too, or track() would skip every row as already seen.
    m_keys.clear();
    m_byMessageId.clear();
    m_awaitingEchoByText.clear();
    m_fromOthersByText.clear();
    m_keys.reserve(m_rows.size());
    m_byMessageId.reserve(m_rows.size());
    m_fromOthersByText.reserve(m_rows.size());
    for (qsizetype position = 0; position < m_rows.size(); ++position)
        track(m_rows.at(position), position);
}

void ChatTranscript::append(ChatBubbleDataPtr row)
{
    const qsizetype position = m_rows.size();
    m_rows.append(std::move(row));
    track(m_rows.last(), position);
    Q_EMIT rowAppended(position);
}

void ChatTranscript::track(const ChatBubbleDataPtr &row, qsizetype position)
{
    ChatBubbleData *const raw = row.get();
    if (m_keys.contains(raw))
        return; // the same row twice in one list: the first place answers lookups
    IndexedKeys keys;
    keys.position = position;
    keys.messageId = raw->messageId();
    keys.message = raw->message();
    // A user row is in the echo index while it has no id or only a temporary one, and it leaves
    // that index once it gets a server id.
    keys.awaitingEcho = raw->isFromUser() && (!keys.messageId || isTemporaryId(*keys.messageId));
    addToIndexes(raw, keys);
    m_keys.insert(raw, keys);
    connect(raw, &ChatBubbleData::messageIdChanged, this, [this, raw] { reindex(raw); });
    connect(raw, &ChatBubbleData::messageChanged, this, [this, raw] { reindex(raw); });
}

void ChatTranscript::reindex(const ChatBubbleData *row)
{
    const auto found = m_keys.find(row);
    if (found == m_keys.end())
        return;
    // The old keys are removed before being overwritten, because removal finds entries by the
    // stored id and text. The position stays the same.
    removeFromIndexes(row, *found);
    found->messageId = row->messageId();
    found->message = row->message();
    found->awaitingEcho = row->isFromUser() && (!found->messageId || isTemporaryId(*found->messageId));
    addToIndexes(row, *found);
}

void ChatTranscript::addToIndexes(const ChatBubbleData *row, const IndexedKeys &keys)
{
    if (keys.messageId)
        insertSorted(m_byMessageId[*keys.messageId], keys.position);
    if (keys.awaitingEcho)
        insertSorted(m_awaitingEchoByText[keys.message], keys.position);
    if (!row->isFromUser())
        insertSorted(m_fromOthersByText[keys.message], keys.position);
}

void ChatTranscript::removeFromIndexes(const ChatBubbleData *row, const IndexedKeys &keys)
{
    if (keys.messageId)
        removePosition(m_byMessageId, *keys.messageId, keys.position);
    if (keys.awaitingEcho)
        removePosition(m_awaitingEchoByText, keys.message, keys.position);
    if (!row->isFromUser())
        removePosition(m_fromOthersByText, keys.message, keys.position);
}

ChatBubbleDataPtr ChatTranscript::firstWithMessageId(const QString &messageId) const
{
    const auto found = m_byMessageId.constFind(messageId);
    if (found == m_byMessageId.cend())
        return {};
    // first() is the lowest position, because each list is kept ascending.
    return m_rows.at(found->first());
}

ChatBubbleDataPtr ChatTranscript::lastAwaitingEcho(const QString &text, const std::optional<QString> &sender) const
{
    const auto found = m_awaitingEchoByText.constFind(text);
    if (found == m_awaitingEchoByText.cend())
        return {};
    // Walking from the end finds the latest match first. With positions [1, 4, 6] where the rows
    // at 4 and 6 match the writer, row 6 is returned.
    for (auto position = found->crbegin(); position != found->crend(); ++position) {
        if (sameWriter(rowAt(*position)->userId(), sender))
            return m_rows.at(*position);
    }
    return {};
}

bool ChatTranscript::hasRecentRowFromOthers(const QString &text, const std::optional<QString> &messageId,
                                            const QDateTime &now, qint64 windowMs) const
{
    const auto found = m_fromOthersByText.constFind(text);
    if (found == m_fromOthersByText.cend())
        return false;
    // Only a server id from the caller can rule rows out. Rows with no id or a temporary id are
    // still checked against the window.
    const bool serverId = messageId && !isTemporaryId(*messageId);
    for (const qsizetype position : *found) {
        const ChatBubbleData *const row = rowAt(position);
        const std::optional<QString> &rowId = row->messageId();
        if (serverId && rowId && !isTemporaryId(*rowId) && *rowId != *messageId)
            continue;
        // The distance counts in either direction: a row at 12:00:00.000 with now at 12:00:02.500
        // is 2500 ms away, inside a 3000 ms window.
        if (std::abs(row->timestamp().msecsTo(now)) < windowMs)
            return true;
    }
    return false;
}
