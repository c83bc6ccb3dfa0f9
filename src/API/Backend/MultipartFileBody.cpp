/*
 * Serves a multipart body as three back-to-back regions: the head bytes, the file's bytes read by
 * offset only when asked for, and the tail bytes. The device keeps its own position, so only the
 * middle region ever touches the file, and the size is known from the start.
 */
#include "API/Backend/MultipartFileBody.h"

#include <algorithm>
#include <cstring>

MultipartFileBody::MultipartFileBody(QByteArray head, RegularFileReader file, QByteArray tail, QObject *parent)
    : QIODevice(parent)
    , m_head(std::move(head))
    , m_file(std::move(file))
    , m_tail(std::move(tail))
{
    // Unbuffered: the network layer reads in chunks of its own, and a second
    // buffer would only copy them again.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 MultipartFileBody::size() const
{
    return m_head.size() + m_file.size() + m_tail.size();
}

bool MultipartFileBody::seek(qint64 position)
{
    // Positions past the end are refused; m_position is moved only when QIODevice accepts the
    // seek, so the two positions always agree.
    if (position < 0 || position > size() || !QIODevice::seek(position))
        return false;
    m_position = position;
    return true;
}

qint64 MultipartFileBody::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    const qint64 fileStart = m_head.size();
    const qint64 tailStart = fileStart + m_file.size();
    // Each pass copies from the region holding m_position. Example: head 100, file 1000, tail 50,
    // position 1090, maxSize 40: 10 bytes come from the file, then 30 from the tail.
    while (done < maxSize && m_position < size()) {
        qint64 got = 0;
        if (m_position < fileStart) {
            got = copyFrom(m_head, m_position, data + done, maxSize - done);
        } else if (m_position < tailStart) {
            // The read is clamped at tailStart, so file bytes never spill into the tail's place.
            got = m_file.readAt(m_position - fileStart, data + done, std::min(maxSize - done, tailStart - m_position));
            // A file that shrank cannot fill the length already announced.
            if (got <= 0) {
                setErrorString(QStringLiteral("The file changed while it was being sent."));
                return -1;
            }
        } else {
            got = copyFrom(m_tail, m_position - tailStart, data + done, maxSize - done);
        }
        done += got;
        m_position += got;
    }
    return done;
}

qint64 MultipartFileBody::writeData(const char *, qint64)
{
    return -1;
}

qint64 MultipartFileBody::copyFrom(const QByteArray &bytes, qint64 offset, char *data, qint64 maxSize)
{
    // Callers pass an offset inside `bytes`, because readData only picks a region while m_position
    // is before that region's end, so the count is positive.
    const qint64 count = std::min(maxSize, bytes.size() - offset);
    std::memcpy(data, bytes.constData() + offset, std::size_t(count));
    return count;
}
