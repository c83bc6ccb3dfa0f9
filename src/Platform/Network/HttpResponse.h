#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// A complete reply: status, headers and body. `statusCode` is 0 when the
// reply did not come from an HTTP server (a file or data URL, say).
struct HttpResponse
{
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QUrl url;

    bool isHttp() const { return statusCode > 0; }
    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    QByteArray header(const QByteArray &name) const;
};
