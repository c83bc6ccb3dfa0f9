/*
 * Looks up a reply header by case-insensitive name, returning the first match's value, or an empty
 * array when none matches.
 */
#include "Platform/Network/HttpResponse.h"

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}
