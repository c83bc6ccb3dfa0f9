#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

// One HTTP request as the program builds it: method, headers in the order
// they were set, an optional body and its own time-out.
struct HttpRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    int timeoutMs = 60'000;

    // Sets a header, replacing an earlier value of the same name (names
    // compare without regard to letter case, as HTTP defines them).
    void setHeader(const QByteArray &name, const QByteArray &value);
    // The header's value, or nothing when it is not set.
    std::optional<QByteArray> header(const QByteArray &name) const;
};
