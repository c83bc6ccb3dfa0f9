#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Reads a picture the user picked or dropped, from a file or from bytes:
// what Qt reads (PNG, JPEG, GIF, ...) through Qt, within Qt's allocation
// limit, else a HEIF picture through the HEIF decoding facility. Safe on any
// thread; a null image when nothing reads.
class PickedImageReader
{
public:
    PickedImageReader() = delete;

    static QImage read(const QString &path);
    static QImage read(const QByteArray &bytes);
};
