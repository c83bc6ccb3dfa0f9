#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

// One HTTP request as the program builds it: method, headers in the order
// they were set, an optional body, its own time-outs and how big a reply it
// takes.
struct HttpRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // The longest pause without any data.
    int timeoutMs = 60'000;
    // The longest the whole transfer may take, however steadily data comes;
    // the session's own limit holds as well and the shorter one wins. None:
    // the session's alone.
    std::optional<int> transferTimeoutMs;
    // The most bytes of reply body taken; a reply over it is dropped
    // (TransportError::DataLengthExceedsMaximum). None: no limit.
    std::optional<qint64> maxResponseBytes;

    // Sets a header, replacing an earlier value of the same name (names
    // compare without regard to letter case, as HTTP defines them).
    void setHeader(const QByteArray &name, const QByteArray &value);
    // The header's value, or nothing when it is not set.
    std::optional<QByteArray> header(const QByteArray &name) const;
};
