#pragma once

#include "API/Database/ProfileImageEncoding.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

class QMimeData;
class QObject;

// The program's picture operations for the profile photo: reading what was
// dropped, shrinking and encoding (both done by ProfileImageEncoding, which
// the upload uses too). Static only; logs in the UI category.
class ImagePickerUtil
{
public:
    ImagePickerUtil() = delete;

    using ImageFormat = ProfileImageEncoding::ImageFormat;
    // Gets the picture, or a null image when there is none.
    using ImageCompletion = std::function<void(const QImage &image)>;

    // Reads a drop: the first URL of `mimeData` when it has any (the others
    // are ignored), else its picture bytes. A drop that holds no picture, or
    // a URL that is not a local file (nothing is downloaded), completes
    // before this returns; a read completes later on the main thread, and
    // only while `context` lives. `mimeData` is not kept.
    static void handleImageDrop(const QMimeData *mimeData, QObject *context, ImageCompletion completion);

    // Bytes of `image` in `format`; `compressionQuality` (0 to 1) is JPEG's.
    static std::optional<QByteArray> imageToData(const QImage &image, ImageFormat format, double compressionQuality);

    // `image` shrunk to fit `maxSize`; the same image when it already fits.
    static QImage resizeImage(const QImage &image, const QSize &maxSize);

    // What a loaded file larger than this costs: a warning line (it still loads).
    static constexpr qint64 kLargeFileBytes = 10'485'760;
};
