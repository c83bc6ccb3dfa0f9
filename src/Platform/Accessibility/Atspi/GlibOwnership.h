#pragma once

#include <glib-object.h>

#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

// Owning handles for what libatspi hands over: objects with a reference to
// drop, strings to free, and the error a call may leave.

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};

template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree
{
    void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<gchar, GFree>;

// Collects the error of one call and frees it.
class GErrorSink
{
public:
    GErrorSink() = default;
    ~GErrorSink() { g_clear_error(&m_error); }
    GErrorSink(const GErrorSink &) = delete;
    GErrorSink &operator=(const GErrorSink &) = delete;

    GError **out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    bool failed() const { return m_error != nullptr; }
    QString message() const { return m_error ? QString::fromUtf8(m_error->message) : QString(); }

private:
    GError *m_error = nullptr;
};

// A string a call handed over, or none when it failed. An app decides how
// long its strings are: at most `maxCharacters` of it are kept, and no more
// than four bytes a character are decoded.
inline std::optional<QString> takeString(gchar *owned, const GErrorSink &error,
                                         qsizetype maxCharacters = qsizetype(1) << 20)
{
    const GCharPtr text(owned);
    if (error.failed() || !text)
        return std::nullopt;
    const qsizetype maxBytes = std::max<qsizetype>(maxCharacters, 0) * 4;
    const qsizetype length = qsizetype(strnlen(text.get(), size_t(maxBytes)));
    QString decoded = QString::fromUtf8(text.get(), length);
    decoded.truncate(maxCharacters);
    return decoded;
}
