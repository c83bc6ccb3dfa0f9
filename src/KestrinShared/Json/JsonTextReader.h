#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <optional>

// A strict pull reader over UTF-8 JSON text, for decoders that read a long
// reply straight from its bytes instead of building a QJsonDocument first.
//
// It reads only what it is sure of. On anything unusual (text the JSON
// grammar does not allow, a number a double cannot hold, an escape in a key,
// a lone surrogate, a control character or a byte order mark in a string,
// invalid UTF-8, nesting deeper than MaxDepth) it gives up: failed() turns
// true and every later call fails too. The caller then decodes the text the
// ordinary way, which says what is wrong in its own words. Everything the
// reader accepts, QJsonDocument::fromJson accepts with the same meaning.
//
// The caller walks the text in order: after enterObject() it takes keys with
// nextKey() and reads or skips each key's value; after enterArray() it calls
// nextElement() before each element.
class JsonTextReader
{
public:
    static constexpr int MaxDepth = 64;

    enum class Token { Object, Array, String, Number, True, False, Null, None };

    // The text must outlive the reader, which hands out views into it.
    explicit JsonTextReader(QByteArrayView text) noexcept;
    explicit JsonTextReader(QByteArray &&) = delete;

    bool failed() const noexcept { return m_failed; }
    // For a caller that meets a value it will not decode.
    void giveUp() noexcept { m_failed = true; }

    // What the next value is, from its first byte; None once failed or when
    // no value can start here.
    Token peek() noexcept;

    // Consumes the '{' of an object.
    bool enterObject() noexcept;
    // The next member's key as it stands in the text, without its quotes;
    // the ':' after it is consumed and its value comes next. Nothing at the
    // end of the object (its '}' consumed) or on failure.
    std::optional<QByteArrayView> nextKey() noexcept;

    // Consumes the '[' of an array.
    bool enterArray() noexcept;
    // Whether another element follows; false at the end of the array (its
    // ']' consumed) or on failure.
    bool nextElement() noexcept;

    std::optional<QString> readString();
    // A string that is plain ASCII without escapes, as it stands in the
    // text. Nothing, and nothing consumed, for any other value.
    std::optional<QLatin1StringView> readPlainString() noexcept;
    bool readNull() noexcept;
    bool skipValue() noexcept;
    // Skips the next value and gives the text it spans.
    std::optional<QByteArrayView> readRawValue() noexcept;

    // Whether nothing but whitespace is left.
    bool atEnd() noexcept;
    // The bytes not read yet.
    qsizetype remaining() const noexcept { return m_end - m_pos; }

private:
    bool fail() noexcept;
    void skipSpace() noexcept;
    bool inArray() const noexcept;
    bool open(char bracket, bool array) noexcept;
    // Past the last byte of the ASCII run without quote, backslash or
    // control byte that starts at `from`.
    const char *plainRunEnd(const char *from) const noexcept;
    // Checks the string at m_pos and moves past it; `out`, when given,
    // receives its text.
    bool scanString(QString *out);
    bool scanEscape(const char *&p, QString *out) noexcept;
    bool scanNumber() noexcept;
    bool scanLiteral(QByteArrayView literal) noexcept;
    // Consumes a scalar, or enters an object or array.
    bool startValue() noexcept;

    const char *m_pos;
    const char *m_end;
    bool m_failed = false;
    int m_depth = 0;
    // One bit per open container, outermost at bit 0.
    quint64 m_arrays = 0;
    quint64 m_started = 0; // the container has had a member already
};
