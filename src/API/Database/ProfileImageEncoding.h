#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// Prepares a chosen picture for upload: shrinks it and encodes it as JPEG.
// Never instantiated.
class ProfileImageEncoding
{
public:
    ProfileImageEncoding() = delete;

    // The image scaled to fit `maxSize` with its aspect kept; an image that
    // already fits comes back unchanged (never enlarged).
    static QImage resizeImage(const QImage &image, const QSize &maxSize);

    // JPEG bytes at `compressionQuality` (0 to 1); nothing, after an error
    // line, when the image has no pixels or cannot be encoded.
    static std::optional<QByteArray> jpegData(const QImage &image, double compressionQuality);
};
