#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>
#include <optional>

class QIODevice;

// One HTTP request as the program builds it: method, headers in the order
// they were set, an optional body (in memory, or read from a device as it
// goes out), its own time-outs and how big a reply it takes.
struct HttpRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // A body read as it goes out instead of `body`, so a large one is never
    // held whole: open for reading, random access with a known size (sent as
    // Content-Length), used on the sending thread only. It is rewound for
    // every send and kept until the transfer has let go of it.
    std::shared_ptr<QIODevice> bodyDevice;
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
