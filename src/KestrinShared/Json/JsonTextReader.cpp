/*
 * A pull parser that reads JSON text in place. The caller walks it with enterObject/nextKey,
 * enterArray/nextElement and the read and skip calls, and syntax is checked along the way without
 * building a document. The state is the position, the depth and two 64-bit masks. Bit n of
 * m_arrays marks level n as an array; bit n of m_started records that level n has already given a
 * key or element, so the next one needs a comma. Any error sets m_failed, which sticks: later
 * calls fail or return nothing.
 */
#include "KestrinShared/Json/JsonTextReader.h"

#include <QStringDecoder>
#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>

namespace {

// Bytes that stand for themselves in a string: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> plainBytes = [] {
    // Built at compile time. Bytes from 0x80 up stay false, so any UTF-8 byte ends a plain run.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}();

bool isPlain(char c)
{
    return plainBytes[static_cast<uchar>(c)];
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Non-ASCII bytes of a string or key: UTF-8 as QJsonDocument accepts it, and
// no byte order mark, which a UTF-8 decoder may silently drop.
constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

bool isAcceptedUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8() && !bytes.contains(ByteOrderMark);
}

} // namespace

// The reader keeps pointers into `text`, so those bytes must outlive the reader and every view it
// returns.
JsonTextReader::JsonTextReader(QByteArrayView text) noexcept
    : m_pos(text.data())
    , m_end(text.data() + text.size())
{
}

bool JsonTextReader::fail() noexcept
{
    m_failed = true;
    return false;
}

void JsonTextReader::skipSpace() noexcept
{
    while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\n' || *m_pos == '\r' || *m_pos == '\t'))
        ++m_pos;
}

bool JsonTextReader::inArray() const noexcept
{
    // Bit depth-1 of m_arrays belongs to the innermost open container; at depth 0 nothing is open.
    return m_depth > 0 && (m_arrays >> (m_depth - 1) & 1u);
}

// Looks only at the first byte after blanks and consumes nothing. For example, 't' gives True
// before the literal itself is checked.
JsonTextReader::Token JsonTextReader::peek() noexcept
{
    if (m_failed)
        return Token::None;
    skipSpace();
    if (m_pos == m_end)
        return Token::None;
    switch (*m_pos) {
    case '{': return Token::Object;
    case '[': return Token::Array;
    case '"': return Token::String;
    case 't': return Token::True;
    case 'f': return Token::False;
    case 'n': return Token::Null;
    default: return *m_pos == '-' || isDigit(*m_pos) ? Token::Number : Token::None;
    }
}

bool JsonTextReader::open(char bracket, bool array) noexcept
{
    if (m_pos == m_end || *m_pos != bracket || m_depth == MaxDepth)
        return fail();
    // Opening sets this level's bit in m_arrays for an array and clears it for an object. It also
    // clears the started bit, so the first member needs no comma. Opening an array at depth 0 sets
    // bit 0 and leaves the depth at 1.
    const quint64 bit = quint64(1) << m_depth;
    m_arrays = array ? m_arrays | bit : m_arrays & ~bit;
    m_started &= ~bit;
    ++m_depth;
    ++m_pos;
    return true;
}

bool JsonTextReader::enterObject() noexcept
{
    return peek() == Token::Object ? open('{', false) : fail();
}

bool JsonTextReader::enterArray() noexcept
{
    return peek() == Token::Array ? open('[', true) : fail();
}

// Returns a view into the text and leaves the reader just past the colon, so the value must be
// read or skipped before the next call. nullopt on a reader that has not failed means the brace
// was consumed and the level closed.
std::optional<QByteArrayView> JsonTextReader::nextKey() noexcept
{
    if (m_failed || m_depth == 0 || inArray()) {
        fail();
        return std::nullopt;
    }
    skipSpace();
    const quint64 bit = quint64(1) << (m_depth - 1);
    if (m_pos < m_end && *m_pos == '}') {
        --m_depth;
        ++m_pos;
        return std::nullopt;
    }
    // Requiring a comma here also rejects a trailing comma. In {"a":1,} a quote is expected where
    // the brace stands, and the read fails.
    if (m_started & bit) {
        if (m_pos == m_end || *m_pos != ',') {
            fail();
            return std::nullopt;
        }
        ++m_pos;
        skipSpace();
    }
    if (m_pos == m_end || *m_pos != '"') {
        fail();
        return std::nullopt;
    }
    m_started |= bit;

    const char *start = m_pos + 1;
    const char *p = plainRunEnd(start);
    bool ascii = true;
    // Keys are compared as they stand, so one with an escape is not read.
    while (p < m_end && static_cast<uchar>(*p) >= 0x80) {
        ascii = false;
        p = plainRunEnd(p + 1);
    }
    if (p == m_end || *p != '"') {
        fail();
        return std::nullopt;
    }
    const QByteArrayView key(start, p - start);
    // UTF-8 is validated only when a non-ASCII byte was seen.
    if (!ascii && !isAcceptedUtf8(key)) {
        fail();
        return std::nullopt;
    }
    m_pos = p + 1;
    skipSpace();
    if (m_pos == m_end || *m_pos != ':') {
        fail();
        return std::nullopt;
    }
    ++m_pos;
    return key;
}

// Returns true when an element follows, for the caller to read. It returns false on the closing
// bracket, which closes the level, or on failure. A comma is consumed here, but the blanks after
// it are left for the next peek.
bool JsonTextReader::nextElement() noexcept
{
    if (m_failed || !inArray())
        return fail();
    skipSpace();
    if (m_pos == m_end)
        return fail();
    if (*m_pos == ']') {
        --m_depth;
        ++m_pos;
        return false;
    }
    const quint64 bit = quint64(1) << (m_depth - 1);
    if (m_started & bit) {
        if (*m_pos != ',')
            return fail();
        ++m_pos;
    }
    m_started |= bit;
    return true;
}

const char *JsonTextReader::plainRunEnd(const char *from) const noexcept
{
    // Eight bytes at a time, most of a reply being long plain strings. Each
    // term flags a byte that ends the run (a quote, a backslash, a control
    // byte, a non-ASCII byte); a borrow may flag bytes above a flagged one
    // too, never below, so the lowest flag is exact.
    constexpr quint64 ones = 0x0101010101010101u;
    constexpr quint64 highBits = ones * 0x80;
    // Example: for a, b, a quote and five plain bytes, only byte 2 is flagged. The lowest set bit
    // is 23, and 23 / 8 gives offset 2. The last bytes, fewer than eight, go through the table
    // loop.
    while (m_end - from >= 8) {
        quint64 word;
        std::memcpy(&word, from, sizeof word);
        word = qFromLittleEndian(word);
        // XOR turns a quote or backslash byte into zero, which the subtract-and-mask terms then
        // flag. The 0x20 term flags control bytes, and `word` alone flags high-bit bytes.
        const quint64 quote = word ^ (ones * '"');
        const quint64 backslash = word ^ (ones * '\\');
        const quint64 stops = (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)
                               | ((word - ones * 0x20) & ~word) | word)
            & highBits;
        if (stops != 0)
            return from + std::countr_zero(stops) / 8;
        from += 8;
    }
    while (from < m_end && isPlain(*from))
        ++from;
    return from;
}

// Appends the unescaped text to `out` when one is given and moves p past the escape. On false it
// does not fail the reader; the caller does.
bool JsonTextReader::scanEscape(const char *&p, QString *out) noexcept
{
    // p is at the backslash.
    if (m_end - p < 2)
        return false;
    char16_t unit = 0;
    switch (p[1]) {
    case '"': unit = u'"'; break;
    case '\\': unit = u'\\'; break;
    case '/': unit = u'/'; break;
    case 'b': unit = u'\b'; break;
    case 'f': unit = u'\f'; break;
    case 'n': unit = u'\n'; break;
    case 'r': unit = u'\r'; break;
    case 't': unit = u'\t'; break;
    case 'u': {
        const auto readUnit = [this](const char *at) -> int {
            if (m_end - at < 6 || at[0] != '\\' || at[1] != 'u')
                return -1;
            int value = 0;
            for (int i = 2; i < 6; ++i) {
                const int digit = hexValue(at[i]);
                if (digit < 0)
                    return -1;
                value = value * 16 + digit;
            }
            return value;
        };
        const int first = readUnit(p);
        // A low surrogate cannot start a pair. A non-hex digit or fewer than six bytes left also
        // fail the escape. A high-surrogate escape followed by a low-surrogate escape appends both
        // UTF-16 units and moves p by 12.
        if (first < 0 || QChar::isLowSurrogate(char16_t(first)))
            return false;
        if (!QChar::isHighSurrogate(char16_t(first))) {
            if (out)
                out->append(QChar(char16_t(first)));
            p += 6;
            return true;
        }
        // Only a whole pair stands for a character.
        const int second = readUnit(p + 6);
        if (second < 0 || !QChar::isLowSurrogate(char16_t(second)))
            return false;
        if (out) {
            out->append(QChar(char16_t(first)));
            out->append(QChar(char16_t(second)));
        }
        p += 12;
        return true;
    }
    default: return false;
    }
    if (out)
        out->append(QChar(unit));
    p += 2;
    return true;
}

bool JsonTextReader::scanString(QString *out)
{
    if (m_failed || m_pos == m_end || *m_pos != '"')
        return fail();
    const char *p = m_pos + 1;
    const char *plainEnd = plainRunEnd(p);
    // Fast path: a string of plain bytes only is ASCII, so the Latin-1 conversion is exact and
    // nothing more needs checking.
    if (plainEnd < m_end && *plainEnd == '"') {
        if (out)
            *out = QString::fromLatin1(p, plainEnd - p);
        m_pos = plainEnd + 1;
        return true;
    }

    // The slow path restarts after the opening quote and splits the string at backslashes. Quote,
    // backslash and control bytes are all ASCII, so no valid UTF-8 sequence is split between
    // segments.
    QString text;
    for (;;) {
        const char *segment = p;
        bool ascii = true;
        while (p < m_end && *p != '"' && *p != '\\' && static_cast<uchar>(*p) >= 0x20) {
            ascii = ascii && static_cast<uchar>(*p) < 0x80;
            ++p;
        }
        if (p == m_end || static_cast<uchar>(*p) < 0x20)
            return fail();
        const QByteArrayView bytes(segment, p - segment);
        // When skipping without `out`, bytes are validated but never decoded.
        if (!ascii && !out) {
            if (!isAcceptedUtf8(bytes))
                return fail();
        } else if (!ascii) {
            if (bytes.contains(ByteOrderMark))
                return fail();
            // Stateless: a sequence cut short at the end is an error, not
            // something kept for a next call.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text += decoder.decode(bytes);
            if (decoder.hasError())
                return fail();
        } else if (out) {
            text += QLatin1StringView(bytes);
        }
        if (*p == '"')
            break;
        if (!scanEscape(p, out ? &text : nullptr))
            return fail();
    }
    m_pos = p + 1;
    if (out)
        *out = std::move(text);
    return true;
}

bool JsonTextReader::scanNumber() noexcept
{
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const char *p = m_pos;
    if (p < m_end && *p == '-')
        ++p;
    if (p == m_end || !isDigit(*p))
        return fail();
    const char *integerStart = p;
    if (*p == '0') {
        ++p;
    } else {
        while (p < m_end && isDigit(*p))
            ++p;
    }
    // A whole number of at most 15 digits cannot overflow a double, so only other numbers pay for
    // a conversion. "-123" counts 3 digits; "1.5" and "2e3" are not whole.
    const bool shortInteger = p - integerStart <= 15;
    bool whole = true;
    if (p < m_end && *p == '.') {
        whole = false;
        ++p;
        if (p == m_end || !isDigit(*p))
            return fail();
        while (p < m_end && isDigit(*p))
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        whole = false;
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (p == m_end || !isDigit(*p))
            return fail();
        while (p < m_end && isDigit(*p))
            ++p;
    }
    // QJsonDocument refuses numbers that overflow or underflow a double.
    if (!(whole && shortInteger)) {
        bool ok = false;
        (void)QByteArrayView(m_pos, p - m_pos).toDouble(&ok);
        if (!ok)
            return fail();
    }
    m_pos = p;
    return true;
}

bool JsonTextReader::scanLiteral(QByteArrayView literal) noexcept
{
    // Matches the exact bytes. "nul" at the end of the text fails here; in "nullx" the x is left
    // for the next call.
    if (m_end - m_pos < literal.size() || QByteArrayView(m_pos, literal.size()) != literal)
        return fail();
    m_pos += literal.size();
    return true;
}

// A scalar is read whole. An object or array is only opened, one level deeper, for the caller or
// skipValue to walk.
bool JsonTextReader::startValue() noexcept
{
    switch (peek()) {
    case Token::Object: return open('{', false);
    case Token::Array: return open('[', true);
    case Token::String: return scanString(nullptr);
    case Token::Number: return scanNumber();
    case Token::True: return scanLiteral("true");
    case Token::False: return scanLiteral("false");
    case Token::Null: return scanLiteral("null");
    case Token::None: break;
    }
    return fail();
}

std::optional<QString> JsonTextReader::readString()
{
    if (peek() != Token::String) {
        fail();
        return std::nullopt;
    }
    QString text;
    if (!scanString(&text))
        return std::nullopt;
    return text;
}

// Returns a view only for a string of plain bytes, with no escapes and no non-ASCII. Otherwise it
// returns nullopt with the position unchanged and no failure, so the caller can fall back to
// readString.
std::optional<QLatin1StringView> JsonTextReader::readPlainString() noexcept
{
    if (peek() != Token::String)
        return std::nullopt;
    const char *start = m_pos + 1;
    const char *end = plainRunEnd(start);
    if (end == m_end || *end != '"')
        return std::nullopt;
    m_pos = end + 1;
    return QLatin1StringView(start, end - start);
}

bool JsonTextReader::readNull() noexcept
{
    return peek() == Token::Null ? scanLiteral("null") : fail();
}

bool JsonTextReader::skipValue() noexcept
{
    // Example: for {"a":[1]} the object opens to depth 1 and key "a" is read. The array opens to
    // depth 2 and 1 is scanned; the bracket drops the depth to 1 and the brace to 0, ending the
    // loop.
    const int outer = m_depth;
    if (!startValue())
        return false;
    while (m_depth > outer) {
        const bool another = inArray() ? nextElement() : nextKey().has_value();
        // Checked here because nextKey's nullopt means either the end of the object or a failure.
        if (m_failed)
            return false;
        if (another && !startValue())
            return false;
    }
    return true;
}

std::optional<QByteArrayView> JsonTextReader::readRawValue() noexcept
{
    if (peek() == Token::None) {
        fail();
        return std::nullopt;
    }
    // Starts after the blanks that peek skipped, so the view spans exactly the value, nested
    // members included.
    const char *start = m_pos;
    if (!skipValue())
        return std::nullopt;
    return QByteArrayView(start, m_pos - start);
}

bool JsonTextReader::atEnd() noexcept
{
    // True only for a reader that has not failed and has consumed everything except trailing
    // blanks.
    if (m_failed)
        return false;
    skipSpace();
    return m_pos == m_end;
}
