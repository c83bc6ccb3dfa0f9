/*
 * Builds bridge replies and writes them as a status line, the headers in stored order, a
 * Content-Length line when a body is set, a blank line, then the body. The status line's reason
 * phrase comes from statusText.
 */
#include "MachineCommands/BridgeHttpResponse.h"

BridgeHttpResponse BridgeHttpResponse::withoutBody(int statusCode)
{
    BridgeHttpResponse response;
    response.statusCode = statusCode;
    return response;
}

BridgeHttpResponse BridgeHttpResponse::withBody(int statusCode, QByteArray body)
{
    BridgeHttpResponse response;
    response.statusCode = statusCode;
    response.body = std::move(body);
    return response;
}

QByteArray BridgeHttpResponse::serialized() const
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + statusText(statusCode) + "\r\n";
    for (const auto &[name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    // A present but empty body still gets "Content-Length: 0"; only an absent body leaves the
    // header out.
    if (body)
        bytes += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    bytes += "\r\n";
    if (body)
        bytes += *body;
    return bytes;
}

QByteArray BridgeHttpResponse::statusText(int statusCode)
{
    switch (statusCode) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    // An unlisted code is still written with its own number, for example "HTTP/1.1 418 Unknown".
    default:
        return "Unknown";
    }
}
