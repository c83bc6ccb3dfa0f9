#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// A stored chat history as the backend sends it, shared by the chat benches:
// the user asks, the agent answers, and now and then runs a tool before
// answering. Every text differs, as in a real chat; entries are 40 s apart,
// so a long history spans several days.
namespace ChatHistoryFixture {

using namespace Qt::StringLiterals;

inline const QString chatId = u"5b0d7c3e-2a41-4f96-8e1d-9c7a6b3f2e10"_s;
inline const QString userId = u"3a9f1e27-52c4-4d8b-b6a0-e7d5c1f29b44"_s;

inline QString uuidFor(QStringView kind, int i)
{
    static const QUuid space(u"9e4b2c71-6d3a-4f08-b5e2-1c7d9a8f4e36"_s);
    return QUuid::createUuidV5(space, kind.toString() + QString::number(i)).toString(QUuid::WithoutBraces);
}

// Ascending, with microseconds and "Z" as the backend writes them.
inline QString timestampFor(int i)
{
    const QDateTime start(QDate(2025, 3, 14), QTime(9, 0), Qt::UTC);
    const QDateTime moment = start.addSecs(qint64(i) * 40);
    return moment.toString(u"yyyy-MM-ddTHH:mm:ss"_s) + u'.'
        + QStringLiteral("%1").arg((i * 7919) % 1'000'000, 6, 10, QLatin1Char('0')) + u'Z';
}

inline QJsonObject historyEntry(int i)
{
    QJsonObject entry{{u"chat_id"_s, chatId},
                      {u"event_id"_s, uuidFor(u"event", i)},
                      {u"created_at"_s, timestampFor(i)}};
    const auto message = [&](bool fromUser, const QString &text) {
        entry.insert(u"message_id"_s, uuidFor(u"message", i));
        entry.insert(u"event_type"_s, u"message"_s);
        entry.insert(u"role"_s, fromUser ? u"user"_s : u"assistant"_s);
        entry.insert(u"sender_id"_s, fromUser ? userId : u"assistant"_s);
        entry.insert(u"sender_name"_s, fromUser ? u"Ada Lovelace"_s : u"Kestrin"_s);
        entry.insert(u"content"_s, text);
    };
    switch (i % 6) {
    case 0:
    case 2:
        message(true, u"Could you look at item %1 of the quarterly list and tell me what changed?"_s.arg(i));
        break;
    case 1:
        message(false, u"Item %1 is unchanged since last week; the owner confirmed it on Monday."_s.arg(i));
        break;
    case 3: {
        const QJsonObject arguments{{u"query"_s, u"quarterly item %1"_s.arg(i)}, {u"limit"_s, 10}};
        entry.insert(u"message_id"_s, uuidFor(u"message", i));
        entry.insert(u"event_type"_s, u"tool_use"_s);
        entry.insert(u"tool_use_id"_s, uuidFor(u"tool", i));
        entry.insert(u"tool_name"_s, u"search_documents"_s);
        entry.insert(u"description"_s, u"Searching the shared drive for item %1"_s.arg(i));
        entry.insert(u"arguments"_s,
                     QString::fromLatin1(QJsonDocument(arguments).toJson(QJsonDocument::Compact).toBase64()));
        break;
    }
    case 4:
        entry.insert(u"message_id"_s, uuidFor(u"message", i));
        entry.insert(u"event_type"_s, u"tool_result"_s);
        entry.insert(u"tool_use_id"_s, uuidFor(u"tool", i - 1));
        entry.insert(u"result_id"_s, uuidFor(u"result", i));
        entry.insert(u"status"_s, u"success"_s);
        entry.insert(u"content"_s, u"Found 2 documents mentioning item %1."_s.arg(i));
        break;
    default:
        message(false, u"I found item %1 in the planning notes: its budget moved to the next quarter."_s.arg(i));
        break;
    }
    return entry;
}

// The reply of the history route for `events` entries.
inline QByteArray historyReply(int events)
{
    QJsonArray messages;
    for (int i = 0; i < events; ++i)
        messages.append(historyEntry(i));
    return QJsonDocument(QJsonObject{{u"messages"_s, messages}}).toJson(QJsonDocument::Compact);
}

} // namespace ChatHistoryFixture
