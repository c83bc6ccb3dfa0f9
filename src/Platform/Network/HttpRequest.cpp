/*
 * Headers are an ordered list of name and value pairs, matched by name without regard to letter
 * case.
 */
#include "Platform/Network/HttpRequest.h"

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Setting "content-type" after "Content-Type" replaces the value of the first entry, which
    // keeps its original spelling and position.
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return std::nullopt;
}
