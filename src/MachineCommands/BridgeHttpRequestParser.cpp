#include "MachineCommands/BridgeHttpRequestParser.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView headerTerminator("\r\n\r\n");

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
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"\\+?[0-9]+"_s));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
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

    const qsizetype headerEnd = m_buffer.indexOf(headerTerminator);
    if (headerEnd < 0) {
        // The terminator may still be arriving, hence the allowance for it.
        if (m_buffer.size() > m_limits.maxHeaderBytes + headerTerminator.size() - 1)
            return refuse(431);
        return State::Incomplete;
    }
    if (headerEnd > m_limits.maxHeaderBytes)
        return refuse(431);

    const std::optional<QString> headerText = strictUtf8(QByteArrayView(m_buffer).first(headerEnd));
    if (!headerText)
        return refuse(400);
    const QStringList lines = headerText->split(u"\r\n"_s, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return refuse(400);
    const QStringList requestLine = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (requestLine.size() < 2)
        return refuse(400);

    BridgeHttpRequest request;
    request.method = requestLine.at(0);
    request.path = requestLine.at(1);

    QStringList lengthValues;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = trimmedOfBlanks(QStringView(line).first(colon));
        const QString value = trimmedOfBlanks(QStringView(line).sliced(colon + 1));
        if (name.compare(u"Content-Length"_s, Qt::CaseInsensitive) == 0)
            lengthValues.append(value);
        auto existing = std::find_if(request.headers.begin(), request.headers.end(),
                                     [&](const auto &header) { return header.first == name; });
        if (existing != request.headers.end())
            existing->second = value;
        else
            request.headers.append({name, value});
    }

    // Two different lengths would let a proxy and this parser disagree on
    // where the body ends, so only repeats of one value pass.
    lengthValues.removeDuplicates();
    if (lengthValues.size() > 1)
        return refuse(400);
    qint64 contentLength = 0;
    if (!lengthValues.isEmpty()) {
        const std::optional<qint64> declared = parseLength(lengthValues.first());
        if (!declared || *declared > m_limits.maxBodyBytes)
            return refuse(400);
        contentLength = *declared;
    }

    const qsizetype bodyStart = headerEnd + headerTerminator.size();
    const qsizetype requestEnd = bodyStart + qsizetype(contentLength);
    if (m_buffer.size() < requestEnd)
        return State::Incomplete;

    // Without a declared length the body is whatever came with the header
    // block; a connection carries a single request, so that is all of it.
    if (contentLength > 0) {
        request.body = m_buffer.mid(bodyStart, contentLength);
        m_buffer.remove(0, requestEnd);
    } else {
        request.body = m_buffer.mid(bodyStart);
        m_buffer.clear();
    }

    m_request = std::move(request);
    return State::Complete;
}

BridgeHttpRequest BridgeHttpRequestParser::takeRequest()
{
    return std::exchange(m_request, BridgeHttpRequest());
}

BridgeHttpRequestParser::State BridgeHttpRequestParser::refuse(int status)
{
    m_refusalStatus = status;
    m_buffer.clear();
    return State::Refused;
}
