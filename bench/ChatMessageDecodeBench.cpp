#include "API/Backend/ChatMessagesResponse.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

// Decoding a chat history should cost at most 2 times parsing its text.
// Both read the reply as the program gets it, {"messages": […]}: the decode
// is what the chat routes run on it, the parse QJsonDocument::fromJson alone.
// Compare the two on a quiet machine, for example with
//   kestrin_bench --benchmark_filter='BM_ParseOnly|BM_DecodeChatMessages'
//     --benchmark_repetitions=12 --benchmark_enable_random_interleaving=true
// and set the "min" rows side by side.

namespace {

constexpr int MessageCount = 10'000;

// Ids in a real history are UUIDs; derive them from the entry number so the
// text is the same on every run.
QString uuidFor(QStringView kind, int i)
{
    static const QUuid space(u"6f1c2a9e-3b7d-4c58-9e21-0a4b8d6c7f35"_s);
    return QUuid::createUuidV5(space, kind.toString() + QString::number(i))
        .toString(QUuid::WithoutBraces);
}

QString timestampFor(int i)
{
    return QDateTime(QDate(2025, 3, 14), QTime(9, 0), Qt::UTC)
        .addSecs(i * 7)
        .toString(u"yyyy-MM-ddTHH:mm:ss.zzz000+00:00"_s);
}

// A chat history as the backend sends it: user and assistant messages, tool
// calls with Base64 arguments, and tool results with step information, in
// equal parts; now and then a message carries an attachment.
QJsonObject historyEntry(int i)
{
    const QString eventId = uuidFor(u"event", i);
    QJsonObject entry{
        {u"chat_id"_s, u"7c0e2b8a-5d1f-4e55-9a43-1f2d3c4b5a60"_s},
        {u"event_id"_s, eventId},
        {u"created_at"_s, timestampFor(i)},
        {u"task_id"_s, u"0d6e3f4a-9b1c-4a7e-8f25-6c3b2a1d9e80"_s},
    };
    switch (i % 3) {
    case 0: {
        const bool fromAssistant = i % 2;
        entry.insert(u"message_id"_s, uuidFor(u"message", i));
        entry.insert(u"event_type"_s, u"message"_s);
        entry.insert(u"role"_s, fromAssistant ? u"assistant"_s : u"user"_s);
        entry.insert(u"sender_id"_s,
                     fromAssistant ? u"assistant"_s : u"3a9f1e27-52c4-4d8b-b6a0-e7d5c1f29b44"_s);
        entry.insert(u"sender_name"_s, fromAssistant ? u"Kestrin"_s : u"Ada Lovelace"_s);
        entry.insert(u"content"_s,
                     fromAssistant
                         ? u"I went through the finance folder and drafted the quarterly summary. "
                           "Revenue grew 12% against plan, churn stayed flat at 2.1%, and hiring "
                           "is two roles behind. I left comments where the numbers still need a "
                           "second look and shared the draft with the team for Friday's review."_s
                         : u"Could you pull together the quarterly summary from the shared drive "
                           "and send it to the team before Friday's review?"_s);
        if (i % 30 == 0) {
            entry.insert(u"attachments"_s,
                         QJsonArray{QJsonObject{
                             {u"document_id"_s, uuidFor(u"document", i)},
                             {u"url"_s, u"https://files.example.com/documents/"_s + uuidFor(u"document", i)},
                             {u"type"_s, u"image/png"_s},
                             {u"created_at"_s, timestampFor(i)}}});
        }
        break;
    }
    case 1: {
        const QJsonObject arguments{{u"query"_s, u"quarterly summary"_s},
                                    {u"folder"_s, u"Finance"_s},
                                    {u"limit"_s, 10}};
        entry.insert(u"event_type"_s, u"tool_use"_s);
        entry.insert(u"tool_use_id"_s, uuidFor(u"tool_use", i));
        entry.insert(u"tool_name"_s, u"search_documents"_s);
        entry.insert(u"description"_s, u"Searching the shared drive for the quarterly figures"_s);
        entry.insert(u"arguments"_s,
                     QString::fromLatin1(
                         QJsonDocument(arguments).toJson(QJsonDocument::Compact).toBase64()));
        break;
    }
    default:
        entry.insert(u"event_type"_s, u"tool_result"_s);
        entry.insert(u"tool_use_id"_s, uuidFor(u"tool_use", i - 1));
        entry.insert(u"result_id"_s, uuidFor(u"result", i));
        entry.insert(u"status"_s, u"success"_s);
        entry.insert(u"content"_s,
                     u"Found 3 matching documents: Q3 revenue report (updated 2 days ago), "
                     "Quarterly planning notes and the team OKR tracker. The Q3 revenue report "
                     "in the Finance folder covers revenue, churn and hiring against plan."_s);
        entry.insert(u"metadata"_s,
                     QJsonObject{{u"event_type"_s, u"tool_result"_s},
                                 {u"event_id"_s, eventId},
                                 {u"action"_s, u"search_documents"_s},
                                 {u"plan_id"_s, u"b4c1d7e2-8a3f-4e69-9d05-2f7a6b8c1e93"_s},
                                 {u"step_id"_s, i % 12},
                                 {u"status"_s, u"completed"_s},
                                 {u"display"_s,
                                  QJsonObject{{u"type"_s, u"search_results"_s},
                                              {u"fields"_s,
                                               QJsonObject{{u"title"_s, u"Quarterly summary"_s},
                                                           {u"count"_s, u"3"_s}}}}}});
        break;
    }
    return entry;
}

// The fastest repetition is the least disturbed by other work on the machine.
double fastest(const std::vector<double> &times)
{
    return *std::min_element(times.begin(), times.end());
}

const QByteArray &replyText()
{
    static const QByteArray text = [] {
        QJsonArray history;
        for (int i = 0; i < MessageCount; ++i)
            history.append(historyEntry(i));
        return QJsonDocument(QJsonObject{{u"messages"_s, history}}).toJson(QJsonDocument::Compact);
    }();
    return text;
}

void BM_ParseOnly(benchmark::State &state)
{
    const QByteArray &text = replyText();
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(document.object().size());
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_DecodeChatMessages(benchmark::State &state)
{
    const QByteArray &text = replyText();
    for (auto _ : state) {
        const ChatMessagesResponse reply = ChatMessagesResponse::decode(text);
        benchmark::DoNotOptimize(reply.messages.size());
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}
BENCHMARK(BM_DecodeChatMessages)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

} // namespace
