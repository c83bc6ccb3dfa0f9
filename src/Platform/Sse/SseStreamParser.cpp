#include "Platform/Sse/SseStreamParser.h"

#include <QtAlgorithms>

#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Finds the next CR or LF of one chunk. Line splitting is most of the
// parser's work, so it looks for both bytes in one pass.
class LineEndFinder
{
public:
    explicit LineEndFinder(const char *end)
        : m_end(end)
    {
    }

#if defined(__SSE2__)
    const char *next(const char *pos)
    {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const auto lineEndsIn = [&](const char *at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            return _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr));
        };
        // Lines are long compared with a vector: test 64 bytes at a time.
        for (; m_end - pos >= 64; pos += 64) {
            const __m128i any = _mm_or_si128(_mm_or_si128(lineEndsIn(pos), lineEndsIn(pos + 16)),
                                             _mm_or_si128(lineEndsIn(pos + 32), lineEndsIn(pos + 48)));
            if (_mm_movemask_epi8(any) != 0)
                break;
        }
        for (; m_end - pos >= 16; pos += 16) {
            const int hits = _mm_movemask_epi8(lineEndsIn(pos));
            if (hits != 0)
                return pos + qCountTrailingZeroBits(quint32(hits));
        }
        while (pos < m_end && *pos != '\n' && *pos != '\r')
            ++pos;
        return pos;
    }
#else
    // Each search result is reused until the scan passes it, so a stream
    // without CR costs one CR search per chunk.
    const char *next(const char *pos)
    {
        if (m_nextLf < pos)
            m_nextLf = find(pos, '\n');
        if (m_nextCr < pos)
            m_nextCr = find(pos, '\r');
        return m_nextLf < m_nextCr ? m_nextLf : m_nextCr;
    }
#endif

private:
#if !defined(__SSE2__)
    const char *find(const char *from, char byte) const
    {
        const void *hit = std::memchr(from, byte, size_t(m_end - from));
        return hit ? static_cast<const char *>(hit) : m_end;
    }

    const char *m_nextLf = nullptr;
    const char *m_nextCr = nullptr;
#endif
    const char *m_end;
};

bool isField(const char *name, qsizetype length, const char (&expected)[5])
{
    return length == 4 && std::memcmp(name, expected, 4) == 0;
}

bool isField(const char *name, qsizetype length, const char (&expected)[6])
{
    return length == 5 && std::memcmp(name, expected, 5) == 0;
}

bool isField(const char *name, qsizetype length, const char (&expected)[3])
{
    return length == 2 && std::memcmp(name, expected, 2) == 0;
}

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

// Buffers that are rewritten for every event keep their capacity this way
// instead of being reallocated.
void overwrite(QByteArray &target, QByteArrayView value)
{
    target.resize(0);
    target.append(value);
}

} // namespace

QString SseStreamParser::lastEventId() const
{
    return QString::fromUtf8(m_dispatching ? m_dispatching->lastEventId : m_lastEventId);
}

void SseStreamParser::setLastEventId(const QString &id)
{
    (m_dispatching ? m_dispatching->lastEventId : m_lastEventId) = id.toUtf8();
    m_idPending = false;
}

void SseStreamParser::resetStream()
{
    m_head.clear();
    m_headSettled = false;
    m_partialLine.clear();
    m_skipLineFeed = false;
    m_data.clear();
    m_hasData = false;
    m_eventType.clear();
    m_idPending = false;
    m_overflowed = false;
}

void SseStreamParser::overflow()
{
    // Let go of the memory now: the connection is about to be dropped.
    m_overflowed = true;
    m_partialLine = QByteArray();
    m_data = QByteArray();
    m_hasData = false;
    m_eventType.clear();
    m_idPending = false;
}

void SseStreamParser::feed(QByteArrayView chunk)
{
    if (chunk.isEmpty() || m_overflowed)
        return;
    if (!m_headSettled) {
        // The byte-order mark may itself arrive split over several chunks.
        m_head.append(chunk);
        const QByteArrayView bom(byteOrderMark, 3);
        const qsizetype compared = qMin<qsizetype>(m_head.size(), 3);
        if (QByteArrayView(m_head).first(compared) == bom.first(compared) && m_head.size() < 3)
            return;
        m_headSettled = true;
        const QByteArray head = std::exchange(m_head, {});
        const qsizetype skip = head.startsWith(bom) ? 3 : 0;
        feedLines(head.constData() + skip, head.constData() + head.size());
        return;
    }
    feedLines(chunk.data(), chunk.data() + chunk.size());
}

void SseStreamParser::feedLines(const char *begin, const char *end)
{
    const char *pos = begin;
    if (m_skipLineFeed && pos < end) {
        m_skipLineFeed = false;
        if (*pos == '\n')
            ++pos;
    }
    LineEndFinder lineEnds(end);
    while (pos < end && !m_overflowed) {
        const char *const lineEnd = lineEnds.next(pos);
        if (m_partialLine.size() + (lineEnd - pos) > m_maxEventBytes) {
            overflow();
            return;
        }
        if (lineEnd == end) {
            m_partialLine.append(pos, end - pos);
            return;
        }
        if (m_partialLine.isEmpty()) {
            processLine(pos, lineEnd - pos);
        } else {
            m_partialLine.append(pos, lineEnd - pos);
            processLine(m_partialLine.constData(), m_partialLine.size());
            m_partialLine.resize(0);
        }
        pos = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (pos == end)
                m_skipLineFeed = true;
            else if (*pos == '\n')
                ++pos;
        }
    }
}

void SseStreamParser::processLine(const char *line, qsizetype length)
{
    if (length == 0) {
        dispatch();
        return;
    }
    if (line[0] == ':') {
        if (m_onComment) {
            const qsizetype skip = (length > 1 && line[1] == ' ') ? 2 : 1;
            m_onComment(QByteArray(line + skip, length - skip));
        }
        return;
    }
    const char *end = line + length;
    // Field names are short: a plain loop beats a library search here.
    const char *colon = line;
    while (colon < end && *colon != ':')
        ++colon;
    const QByteArrayView field(line, colon - line);
    if (colon == end) {
        processField(field, {});
        return;
    }
    const char *value = colon + 1;
    if (value < end && *value == ' ')
        ++value;
    processField(field, QByteArrayView(value, end - value));
}

void SseStreamParser::processField(QByteArrayView field, QByteArrayView value)
{
    const char *const name = field.data();
    const qsizetype length = field.size();
    if (isField(name, length, "data")) {
        if (m_data.size() + value.size() + (m_hasData ? 1 : 0) > m_maxEventBytes) {
            overflow();
            return;
        }
        if (m_hasData)
            m_data.append('\n');
        m_data.append(value);
        m_hasData = true;
    } else if (isField(name, length, "event")) {
        overwrite(m_eventType, value);
    } else if (isField(name, length, "id")) {
        // An id holding NUL could not be sent back in a header, nor could a huge one.
        if (value.size() <= maxEventIdBytes
            && (value.isEmpty() || std::memchr(value.data(), '\0', size_t(value.size())) == nullptr)) {
            overwrite(m_idBuffer, value);
            m_idPending = true;
        }
    } else if (isField(name, length, "retry")) {
        if (value.isEmpty())
            return;
        qint64 milliseconds = 0;
        for (const char c : value) {
            if (c < '0' || c > '9')
                return;
            if (milliseconds < (std::numeric_limits<qint64>::max() - 9) / 10)
                milliseconds = milliseconds * 10 + (c - '0');
        }
        if (m_onRetry)
            m_onRetry(milliseconds);
    }
}

void SseStreamParser::dispatch()
{
    if (std::exchange(m_idPending, false))
        std::swap(m_lastEventId, m_idBuffer);
    if (!m_hasData) {
        m_eventType.resize(0);
        return;
    }
    // The buffers are lent to the event and taken back afterwards: the data
    // buffer keeps its capacity unless a reader kept a copy, and no shared
    // copy (an atomic count) is made per event.
    SseEvent event{m_eventType.isEmpty() ? QByteArrayLiteral("message") : std::exchange(m_eventType, {}),
                   std::move(m_data), std::move(m_lastEventId)};
    m_hasData = false;
    if (m_onEvent) {
        m_dispatching = &event;
        m_onEvent(event);
        m_dispatching = nullptr;
    }
    m_lastEventId = std::move(event.lastEventId);
    m_data = std::move(event.data);
    m_data.resize(0);
}
