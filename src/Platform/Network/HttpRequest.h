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
// goes out) and its own time-out.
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
    int timeoutMs = 60'000;

    // Sets a header, replacing an earlier value of the same name (names
    // compare without regard to letter case, as HTTP defines them).
    void setHeader(const QByteArray &name, const QByteArray &value);
    // The header's value, or nothing when it is not set.
    std::optional<QByteArray> header(const QByteArray &name) const;
};
