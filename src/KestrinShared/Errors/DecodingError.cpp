/*
 * Builds a decoding error's readable description from its kind, coding path and detail. The
 * description is built again whenever an outer key is prefixed, so the message always names the
 * full path.
 */
#include "KestrinShared/Errors/DecodingError.h"

namespace {

QString describe(DecodingError::Kind kind, const QString &path, const QString &detail)
{
    // An empty path means the failure is at the root, as for reply text that is not JSON at all.
    const QString where = path.isEmpty() ? QStringLiteral("the top-level value")
                                         : QStringLiteral("\"%1\"").arg(path);
    switch (kind) {
    case DecodingError::Kind::KeyNotFound:
        return QStringLiteral("No value associated with key %1").arg(where);
    case DecodingError::Kind::ValueNotFound:
        return QStringLiteral("Expected %1 value for %2 but found null").arg(detail, where);
    case DecodingError::Kind::TypeMismatch:
        return QStringLiteral("Type mismatch for %1: expected %2").arg(where, detail);
    case DecodingError::Kind::DataCorrupted:
        return QStringLiteral("The data for %1 isn't valid: %2").arg(where, detail);
    }
    return detail;
}

} // namespace

DecodingError::DecodingError(Kind kind, QString codingPath, QString detail)
    : KestrinError(describe(kind, codingPath, detail))
    , m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_detail(std::move(detail))
{
}

DecodingError DecodingError::nestedIn(const QString &outerKey) const
{
    // An error at "is_connected" nested in "0" and then in "apps" becomes "apps.0.is_connected".
    // The stored detail is reused, so the new message is computed for the longer path.
    const QString path = m_codingPath.isEmpty() ? outerKey : outerKey + u'.' + m_codingPath;
    return DecodingError(m_kind, path, m_detail);
}
