#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// The one home of shrinking and encoding a chosen picture: the profile
// picture upload and the image picker both use it. Never instantiated.
class ProfileImageEncoding
{
public:
    ProfileImageEncoding() = delete;

    enum class ImageFormat {
        jpeg, // with a quality; transparency is laid onto white
        png,  // lossless; the quality is ignored
    };

    // The image scaled to fit `maxSize` with its aspect kept; an image that
    // already fits comes back as the same image (never enlarged).
    static QImage resizeImage(const QImage &image, const QSize &maxSize);

    // The image encoded as `format`, `compressionQuality` (0 to 1) being
    // JPEG's quality. Nothing when the image has no pixels (after an error
    // line) or the encoder produced nothing.
    static std::optional<QByteArray> imageData(const QImage &image, ImageFormat format, double compressionQuality);

    static std::optional<QByteArray> jpegData(const QImage &image, double compressionQuality)
    {
        return imageData(image, ImageFormat::jpeg, compressionQuality);
    }
};
