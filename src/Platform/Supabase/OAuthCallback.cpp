/*
 * Pulls the authorization code and any error out of a sign-in callback address, and gives a form
 * of that address with its secrets removed.
 */
#include "Platform/Supabase/OAuthCallback.h"

#include <QUrlQuery>

namespace {

std::optional<QString> nonEmpty(const QUrlQuery &query, const QString &key)
{
    const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// The description is preferred over the bare error code when both are present.
std::optional<QString> errorIn(const QUrlQuery &query)
{
    if (auto description = nonEmpty(query, QStringLiteral("error_description")))
        return description;
    return nonEmpty(query, QStringLiteral("error"));
}

} // namespace

OAuthCallback OAuthCallback::fromUrl(const QUrl &url)
{
    const QUrlQuery query(url);
    // The fragment is parsed as a query string, since errors there use the same key=value form.
    const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
    OAuthCallback callback;
    callback.code = nonEmpty(query, QStringLiteral("code"));
    callback.error = errorIn(query);
    if (!callback.error)
        callback.error = errorIn(fragment);
    return callback;
}

QString OAuthCallback::loggableForm(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}
