/*
 * Benchmarks the event-stream parser against a bare scan for line ends over the same input. A
 * stream of about 50 MB, built once and mixing chat messages, tool uses, status events and ping
 * comments, is cut into 16 KiB pieces. Both benchmarks walk the same pieces and report bytes per
 * second, so their throughputs compare directly.
 */
#include "Platform/Sse/SseStreamParser.h"

#include <QByteArray>
#include <QList>

#include <benchmark/benchmark.h>

#include <cstring>

// Parsing the event stream should cost at most 3 times finding its line
// ends. Compare the two on a quiet machine, for example with
//   kestrin_bench --benchmark_filter='BM_ScanLineEnds|BM_ParseEventStream'
//     --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true

namespace {

// Building stops at the first event that reaches or passes this size, so the stream overshoots by
// less than one event; an event is far shorter than the 4096 bytes reserved beyond it.
constexpr qsizetype StreamBytes = 50 * 1024 * 1024;
// Pieces are cut at fixed offsets, not at event boundaries, so lines and events straddle pieces
// and the parser must carry partial input from one feed to the next.
constexpr qsizetype ReadSize = 16 * 1024; // about what one network read delivers

QByteArray chatMessageEvent(int i)
{
    return "id: " + QByteArray::number(i) + "\n"
           "data: {\"topic\":\"chat:8c1e4f2a-55d3-4b7e-9a0c-3f6d2b1e7a90\",\"event_type\":\"message\","
           "\"event_id\":\"evt-" + QByteArray::number(i) + "\",\"message_id\":\"msg-" + QByteArray::number(i)
           + "\",\"sender_id\":\"assistant_user_id\",\"sender_name\":\"Assistant\","
             "\"created_at\":\"2025-03-14T09:00:00.000000+00:00\",\"text_content\":\"Here is the summary you asked "
             "for: the quarterly numbers are up " + QByteArray::number(i % 97) + "% and the team met every "
             "milestone. Let me know if you want the details per region.\"}\n\n";
}

QByteArray toolUseEvent(int i)
{
    return "id: " + QByteArray::number(i) + "\n"
           "data: {\"topic\":\"chat:8c1e4f2a-55d3-4b7e-9a0c-3f6d2b1e7a90\",\"event_type\":\"tool_use\","
           "\"tool_name\":\"web_search\",\"tool_use_id\":\"toolu_" + QByteArray::number(i) + "\","
           "\"arguments\":{\"query\":\"weather in Lisbon tomorrow\",\"limit\":5},"
           "\"description\":\"Searching the web\"}\n\n";
}

QByteArray statusEvent(int i)
{
    return "id: " + QByteArray::number(i) + "\n"
           "data: {\"topic\":\"user\",\"event_type\":\"processing_status\",\"chat_id\":\"8c1e4f2a\","
           "\"status\":\"processing\",\"timestamp\":\"2025-03-14T09:00:01Z\"}\n\n";
}

// The same ~50 MB stream on every run, cut into network-sized reads.
const QList<QByteArray> &streamChunks()
{
    static const QList<QByteArray> chunks = [] {
        QByteArray stream;
        stream.reserve(StreamBytes + 4096);
        for (int i = 0; stream.size() < StreamBytes; ++i) {
            // Of every eight entries, four are chat messages, two are tool uses, one is a status
            // event and one is a ping comment.
            switch (i % 8) {
            case 0:
            case 1:
            case 2:
            case 3: stream += chatMessageEvent(i); break;
            case 4:
            case 5: stream += toolUseEvent(i); break;
            case 6: stream += statusEvent(i); break;
            default: stream += ": ping\n\n"; break;
            }
        }
        QList<QByteArray> result;
        // Every piece is 16384 bytes except the last, which holds whatever remains.
        for (qsizetype at = 0; at < stream.size(); at += ReadSize)
            result.append(stream.mid(at, ReadSize));
        return result;
    }();
    return chunks;
}

// The sum equals the whole stream's size and feeds SetBytesProcessed, so both benchmarks count the
// same bytes per iteration.
qint64 totalBytes(const QList<QByteArray> &chunks)
{
    qint64 bytes = 0;
    for (const QByteArray &chunk : chunks)
        bytes += chunk.size();
    return bytes;
}

void BM_ScanLineEnds(benchmark::State &state)
{
    const QList<QByteArray> &chunks = streamChunks();
    for (auto _ : state) {
        qint64 lineEnds = 0;
        for (const QByteArray &chunk : chunks) {
            const char *pos = chunk.constData();
            const char *const end = pos + chunk.size();
            // Each search starts just past the previous hit and ends when the piece has no more
            // '\n'. This is the least work any line-based parser must do.
            while (const void *hit = std::memchr(pos, '\n', size_t(end - pos))) {
                ++lineEnds;
                pos = static_cast<const char *>(hit) + 1;
            }
        }
        benchmark::DoNotOptimize(lineEnds);
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(chunks));
}

void BM_ParseEventStream(benchmark::State &state)
{
    const QList<QByteArray> &chunks = streamChunks();
    for (auto _ : state) {
        qint64 events = 0;
        qint64 dataBytes = 0;
        // A new parser on each iteration, so no buffered partial line carries over between runs.
        SseStreamParser parser;
        parser.setEventHandler([&](const SseEvent &event) {
            ++events;
            dataBytes += event.data.size();
        });
        // Pings count as events too, so every entry in the stream reaches a handler.
        parser.setCommentHandler([&](const QByteArray &) { ++events; });
        for (const QByteArray &chunk : chunks)
            parser.feed(chunk);
        // Both counters are kept live so the handlers' work cannot be optimized away.
        benchmark::DoNotOptimize(events);
        benchmark::DoNotOptimize(dataBytes);
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(chunks));
}

} // namespace

BENCHMARK(BM_ScanLineEnds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEventStream)->Unit(benchmark::kMillisecond);
