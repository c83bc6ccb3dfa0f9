/*
 * Builds a multipart/form-data body in memory. Each part is the "--boundary" line, its headers, a
 * blank line, its content and a CRLF, and toByteArray appends the closing "--boundary--".
 * filePartHead and partEnd expose the framing of a file part, so a streamed body can produce the
 * same bytes.
 */
#include "API/Backend/MultipartFormBody.h"

namespace {

constexpr char crlf[] = "\r\n";

} // namespace

MultipartFormBody::MultipartFormBody(QString boundary)
    : m_boundary(std::move(boundary))
{
}

QByteArray MultipartFormBody::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary.toUtf8();
}

void MultipartFormBody::addFile(const QString &name, const QString &fileName, const QString &mimeType,
                                const QByteArray &content)
{
    m_parts += filePartHead(name, fileName, mimeType);
    m_parts += content;
    m_parts += partEnd();
}

QByteArray MultipartFormBody::filePartHead(const QString &name, const QString &fileName,
                                           const QString &mimeType) const
{
    // The head carries the part's opening delimiter itself, which is why addFile does not call
    // openPart while addField does.
    return "--" + m_boundary.toUtf8() + crlf + "Content-Disposition: form-data; name=\""
        + quotableName(name).toUtf8() + "\"; filename=\"" + quotableName(fileName).toUtf8() + '"' + crlf
        + "Content-Type: " + quotableName(mimeType).toUtf8() + crlf + crlf;
}

QByteArray MultipartFormBody::partEnd()
{
    return crlf;
}

void MultipartFormBody::addField(const QString &name, const QString &value)
{
    openPart();
    m_parts += "Content-Disposition: form-data; name=\"" + quotableName(name).toUtf8() + '"' + crlf + crlf;
    m_parts += value.toUtf8();
    m_parts += crlf;
}

QByteArray MultipartFormBody::toByteArray() const
{
    // m_parts is left as it is, so repeated calls give the same bytes; with no parts added, only
    // the closing delimiter is returned.
    return m_parts + "--" + m_boundary.toUtf8() + "--" + crlf;
}

QString MultipartFormBody::quotableName(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size());
    // Example: a"b followed by a CR becomes a%22b%0D; a '%' already in the text is passed on
    // unchanged.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            quoted += u"%22";
            break;
        case u'\r':
            quoted += u"%0D";
            break;
        case u'\n':
            quoted += u"%0A";
            break;
        default:
            quoted += c;
        }
    }
    return quoted;
}

void MultipartFormBody::openPart()
{
    m_parts += "--" + m_boundary.toUtf8() + crlf;
}
