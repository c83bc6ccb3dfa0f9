#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

// One reply of the bridge, framed as HTTP/1.1 by serialized().
struct BridgeHttpResponse
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    int statusCode = 200;
    // Written in this order.
    Headers headers;
    // A reply without body carries no Content-Length either.
    std::optional<QByteArray> body;

    static BridgeHttpResponse withoutBody(int statusCode);
    static BridgeHttpResponse withBody(int statusCode, QByteArray body);

    QByteArray serialized() const;

    // The reason phrase of the status line; "Unknown" for codes the bridge
    // has no text for.
    static QByteArray statusText(int statusCode);
};
