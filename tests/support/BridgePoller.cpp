/*
 * Sends one raw HTTP "GET /poll" to the local port with the pairing secret in a header, waits up
 * to five seconds for the reply head or a closed connection, and returns the status code read from
 * the reply's first line.
 */
#include "BridgePoller.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

int BridgePoller::poll(quint16 port, const QByteArray &secretText)
{
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    socket.write("GET /poll HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nX-Kestrin-Pairing: " + secretText + "\r\nConnection: close\r\n\r\n");
    const bool answered = QTest::qWaitFor([&] { return closed || received.contains("\r\n\r\n"); }, 5000);
    if (!answered)
        return 0;
    // From "HTTP/1.1 204 No Content" the second space-separated field gives 204; a missing or
    // non-numeric field gives 0.
    const QList<QByteArray> statusLine = received.left(received.indexOf("\r\n")).split(' ');
    return statusLine.value(1).toInt();
}
