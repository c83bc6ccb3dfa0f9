// Writes a picture's decoded pixels for the program's first screen, at its
// own size or scaled smoothly to a width it is shown at:
//     kestrin_prepare_pixels <in.png> <out.pixels> [width]
#include "Platform/ImageDecoding/PreparedImageFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char *argv[])
{
    const int width = argc == 4 ? QByteArray(argv[3]).toInt() : 0;
    if (argc < 3 || argc > 4 || (argc == 4 && width <= 0)) {
        std::fprintf(stderr, "usage: kestrin_prepare_pixels <picture> <output> [width]\n");
        return 2;
    }
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // The same scaling as the program's own, of the same premultiplied
    // pixels, so the result is the same.
    if (width > 0)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    .scaledToWidth(width, Qt::SmoothTransformation);
    if (!PreparedImageFile::write(image, QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
