#pragma once

#include <QByteArray>
#include <QTcpServer>

#include <functional>

// A web server on the loopback that answers every request with one HTML
// page, made from the request by `page`, and closes the connection.
class PageServer : public QTcpServer
{
public:
    using Page = std::function<QByteArray(const QByteArray &request)>;
    explicit PageServer(Page page, QObject *parent = nullptr);

private:
    Page m_page;
};
