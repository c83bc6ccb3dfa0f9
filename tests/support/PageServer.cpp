/*
 * Answers every connection that QTcpServer accepts once. It waits until the request headers are
 * complete, replies with the page m_page builds from the request, and then disconnects.
 */
#include "PageServer.h"

#include <QTcpSocket>

#include <utility>

PageServer::PageServer(Page page, QObject *parent)
    : QTcpServer(parent)
    , m_page(std::move(page))
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // peek leaves the bytes buffered, so a partial request accumulates until the blank
                // line ending the headers arrives; a request body is not waited for.
                const QByteArray request = socket->peek(socket->bytesAvailable());
                if (!request.contains("\r\n\r\n"))
                    return;
                const QByteArray body = m_page(socket->readAll());
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            // Each socket deletes itself once the connection has closed.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}
