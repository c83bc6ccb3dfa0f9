/*
 * Hands the link to Qt's desktop services, which choose the handler.
 */
#include "Platform/UrlOpener.h"

#include <QDesktopServices>

bool UrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
