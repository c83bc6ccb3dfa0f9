#pragma once

#include <QByteArray>
#include <QString>

// A multipart/form-data body, assembled in memory part by part with CRLF
// framing. Names and file names are quoted; a '"', CR or LF in them (or in
// the MIME type) is percent-encoded, so that no caller's text can end the
// quoting or start a header line of its own.
class MultipartFormBody
{
public:
    explicit MultipartFormBody(QString boundary);

    const QString &boundary() const noexcept { return m_boundary; }
    // The value of the request's "Content-Type" header.
    QByteArray contentType() const;

    void addFile(const QString &name, const QString &fileName, const QString &mimeType, const QByteArray &content);
    void addField(const QString &name, const QString &value);

    // What addFile writes before the file's content, and partEnd() what it
    // writes after it: the framing of a file part whose content is sent from
    // elsewhere (MultipartFileBody). Changes nothing here.
    QByteArray filePartHead(const QString &name, const QString &fileName, const QString &mimeType) const;
    static QByteArray partEnd();

    // The parts added so far, followed by the closing delimiter.
    QByteArray toByteArray() const;

    // `text` with '"', CR and LF percent-encoded; anything else unchanged.
    static QString quotableName(const QString &text);

private:
    void openPart();

    QString m_boundary;
    QByteArray m_parts;
};
