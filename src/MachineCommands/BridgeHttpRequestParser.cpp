/*
 * Gathers a connection's bytes and checks each header byte once as it arrives. When CRLFCRLF
 * appears, it decodes the header block as strict UTF-8, records the method, path, headers and
 * Content-Length, then waits until the body is complete. Callers append() and then parse() until
 * the result is not Incomplete, and take the request after Complete. A refusal empties the buffer
 * and turns every later append into a no-op, so a refused connection holds no more memory.
 */
#include "MachineCommands/BridgeHttpRequestParser.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView headerTerminator("\r\n\r\n");

// Strips only spaces and tabs, the blanks allowed around a header value; no other whitespace is
// removed.
QString trimmedOfBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(start, end - start).toString();
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // A stateless decoder keeps no partial sequence between calls, and hasError reports any
    // malformed bytes in the block.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Decimal digits with an optional plus sign; anything else (a minus sign,
// blanks inside, hex, an empty value) is not a length we will act on.
std::optional<qint64> parseLength(const QString &text)
{
    // The anchored pattern must match the whole text, so values such as "12 " or "1e3" are
    // rejected.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"\\+?[0-9]+"_s));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Catches digit strings that match the pattern but are too large for qint64.
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

BridgeHttpRequestParser::BridgeHttpRequestParser()
    : BridgeHttpRequestParser(Limits{})
{
}

BridgeHttpRequestParser::BridgeHttpRequestParser(Limits limits)
    : m_limits(limits)
{
}

void BridgeHttpRequestParser::append(QByteArrayView bytes)
{
    if (m_refusalStatus == 0)
        m_buffer.append(bytes);
}

BridgeHttpRequestParser::State BridgeHttpRequestParser::parse()
{
    if (m_refusalStatus != 0)
        return State::Refused;

    if (!m_hasHeaders) {
        if (!scanHeaderBytes())
            return refuse(400);
        const qsizetype headerEnd = m_buffer.indexOf(headerTerminator);
        if (headerEnd < 0) {
            // The terminator may still be arriving, hence the allowance for it.
            if (m_buffer.size() > m_limits.maxHeaderBytes + headerTerminator.size() - 1)
                return refuse(431);
            return State::Incomplete;
        }
        // Covers a terminator that arrived in the same chunk as too many header bytes.
        if (headerEnd > m_limits.maxHeaderBytes)
            return refuse(431);
        // readHeaderBlock returns Incomplete on success, so control falls through to the body
        // check in this same call.
        if (const State state = readHeaderBlock(headerEnd); state != State::Incomplete)
            return state;
    }

    // For example, if the header block ends at 100, the body starts at 104, and a Content-Length
    // of 10 needs 114 buffered bytes.
    const qsizetype requestEnd = m_bodyStart + qsizetype(m_contentLength);
    if (m_buffer.size() < requestEnd)
        return State::Incomplete;

    // Without a declared length the body is whatever came with the header
    // block; a connection carries a single request, so that is all of it.
    if (m_contentLength > 0) {
        m_request.body = m_buffer.mid(m_bodyStart, m_contentLength);
        // Only the declared body is copied, and bytes past it are left in the buffer.
        m_buffer.remove(0, requestEnd);
    } else {
        m_request.body = m_buffer.mid(m_bodyStart);
        m_buffer.clear();
    }
    // m_hasHeaders stays true, so later parses skip straight to the body check.
    m_bodyStart = 0;
    return State::Complete;
}

bool BridgeHttpRequestParser::scanHeaderBytes()
{
    // The scan resumes at m_scanned, so across calls each byte is inspected only once.
    for (; m_scanned < m_buffer.size(); ++m_scanned) {
        const auto byte = uchar(m_buffer.at(m_scanned));
        // A carriage return must be followed immediately by a line feed.
        const bool afterCarriageReturn = m_scanned > 0 && m_buffer.at(m_scanned - 1) == '\r';
        if (afterCarriageReturn && byte != '\n')
            return false;
        if (byte == '\n') {
            // A bare line feed would let another reader see other lines.
            if (!afterCarriageReturn)
                return false;
            // An empty line ends the header block; the body is not scanned.
            if (m_scanned >= 3 && QByteArrayView(m_buffer).sliced(m_scanned - 3, 4) == headerTerminator) {
                // Jumping to the end of the buffer leaves any body bytes unchecked, now and on
                // later calls.
                m_scanned = m_buffer.size();
                return true;
            }
            // A request starts with its request line, not an empty one.
            if (m_scanned == 1)
                return false;
            m_inRequestLine = false;
            continue;
        }
        // A carriage return is allowed here because the next byte is checked for its line feed; a
        // tab may appear inside values.
        if (byte == '\r' || byte == '\t')
            continue;
        // Every other C0 control byte, and DEL, is refused anywhere in the header block.
        if (byte < 0x20 || byte == 0x7f)
            return false;
        if (!m_inRequestLine)
            continue;
        // The request line is plain ASCII, and the method a token.
        if (byte >= 0x80)
            return false;
        // The first space ends the method. The rest of the request line only has to be ASCII
        // without control bytes.
        if (byte == ' ') {
            m_inMethod = false;
        } else if (m_inMethod) {
            // The punctuation allowed in an HTTP token, alongside letters and digits.
            static constexpr QByteArrayView tokenMarks("!#$%&'*+-.^_`|~");
            const bool tokenByte = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
                                   || (byte >= '0' && byte <= '9') || tokenMarks.contains(char(byte));
            if (!tokenByte)
                return false;
        }
    }
    return true;
}

BridgeHttpRequestParser::State BridgeHttpRequestParser::readHeaderBlock(qsizetype headerEnd)
{
    // Only the bytes before the terminator are decoded; body bytes are never treated as text.
    const std::optional<QString> headerText = strictUtf8(QByteArrayView(m_buffer).first(headerEnd));
    if (!headerText)
        return refuse(400);
    const QStringList lines = headerText->split(u"\r\n"_s, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return refuse(400);
    // Repeated spaces collapse, and a third word such as a version is neither required nor
    // checked. For example, "GET /a?b=1 HTTP/1.1" gives the method GET and the path "/a?b=1".
    const QStringList requestLine = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (requestLine.size() < 2)
        return refuse(400);

    BridgeHttpRequest request;
    request.method = requestLine.at(0);
    request.path = requestLine.at(1);

    // Headers the bridge decides on: two copies could be read differently
    // by two readers, so a repeat is refused whatever its value.
    static const QStringList singleHeaders{u"Host"_s, u"Origin"_s, u"Content-Length"_s,
                                           QString::fromLatin1(bridgePairingHeader)};
    QList<int> singleHeaderCounts(singleHeaders.size(), 0);
    std::optional<QString> lengthValue;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        const qsizetype colon = line.indexOf(u':');
        // Lines without a colon are skipped without being refused.
        if (colon < 0)
            continue;
        const QString name = trimmedOfBlanks(QStringView(line).first(colon));
        const QString value = trimmedOfBlanks(QStringView(line).sliced(colon + 1));
        for (qsizetype single = 0; single < singleHeaders.size(); ++single) {
            // For example, "Host" followed later by "host" counts twice and is refused with 400.
            if (name.compare(singleHeaders.at(single), Qt::CaseInsensitive) == 0 && ++singleHeaderCounts[single] > 1)
                return refuse(400);
        }
        if (name.compare(u"Content-Length"_s, Qt::CaseInsensitive) == 0)
            lengthValue = value;
        // A repeat replaces an earlier value only when the name matches exactly, case included.
        // "X-A" and "x-a" stay as two entries, and headerValues returns both.
        auto existing = std::find_if(request.headers.begin(), request.headers.end(),
                                     [&](const auto &header) { return header.first == name; });
        if (existing != request.headers.end())
            existing->second = value;
        else
            request.headers.append({name, value});
    }

    qint64 contentLength = 0;
    if (lengthValue) {
        const std::optional<qint64> declared = parseLength(*lengthValue);
        // A declared length over the limit is refused at once, before any body bytes are waited
        // for.
        if (!declared || *declared > m_limits.maxBodyBytes)
            return refuse(400);
        contentLength = *declared;
    }

    m_request = std::move(request);
    m_contentLength = contentLength;
    m_bodyStart = headerEnd + headerTerminator.size();
    m_hasHeaders = true;
    // Incomplete tells parse() to go on and check whether the body has arrived.
    return State::Incomplete;
}

BridgeHttpRequest BridgeHttpRequestParser::takeRequest()
{
    // Leaves an empty request behind, so a second take returns nothing from the earlier request.
    return std::exchange(m_request, BridgeHttpRequest());
}

BridgeHttpRequestParser::State BridgeHttpRequestParser::refuse(int status)
{
    m_refusalStatus = status;
    // Emptying the buffer releases what was held, and bufferedBytes() reports 0 from then on.
    m_buffer.clear();
    return State::Refused;
}
