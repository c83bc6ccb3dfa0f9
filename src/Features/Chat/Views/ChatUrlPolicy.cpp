/*
 * Both checks lowercase the scheme first, and each turns down an invalid URL before looking at
 * anything else.
 */
#include "Features/Chat/Views/ChatUrlPolicy.h"

bool ChatUrlPolicy::isOpenableLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A mailto address has no host, so only a non-empty path is required.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool ChatUrlPolicy::isLoadableImage(const QUrl &url, bool allowLocalFile)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // Any scheme other than https, http included, passes only as a local file, and only when
    // allowed.
    return allowLocalFile && url.isLocalFile();
}
