#pragma once

#include "Foundation/Files/RegularFileReader.h"

#include <QByteArray>
#include <QIODevice>

// A multipart/form-data body whose one file part is read from an opened file
// as the body goes out, so the file is never held in memory: the framing
// before the file's content, the content, and everything after it
// (MultipartFormBody::filePartHead, then MultipartFormBody::partEnd and the
// following parts). Byte for byte the body MultipartFormBody makes of the same
// parts. Random access with a known size, so it can be sent with a
// Content-Length and rewound; a read fails when the file shrank since it was
// opened. Opened for reading when made.
class MultipartFileBody : public QIODevice
{
    Q_OBJECT

public:
    MultipartFileBody(QByteArray head, RegularFileReader file, QByteArray tail, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    // Copies from `bytes` at `offset` within them; what was copied.
    static qint64 copyFrom(const QByteArray &bytes, qint64 offset, char *data, qint64 maxSize);

    const QByteArray m_head;
    const RegularFileReader m_file;
    const QByteArray m_tail;
    qint64 m_position = 0;
};
