#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

// The header through which the paired extension proves itself; it carries
// the pairing secret as lower-case hex.
inline constexpr char bridgePairingHeader[] = "X-Kestrin-Pairing";

// One request as read off a bridge connection.
struct BridgeHttpRequest
{
    QString method;
    // The whole second word of the request line, query string included.
    QString path;
    // In arrival order, names with their letter case; a later line with the
    // very same name replaced the earlier value.
    QList<QPair<QString, QString>> headers;
    // Empty when nothing followed the header block.
    QByteArray body;

    // The values of every header whose name matches `name` ignoring letter
    // case ("Host" and "host" are the same header to a client).
    QStringList headerValues(QStringView name) const;
};

Q_DECLARE_METATYPE(BridgeHttpRequest)
