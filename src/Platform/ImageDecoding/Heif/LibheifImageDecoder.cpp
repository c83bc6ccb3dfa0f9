/*
 * Decodes the primary picture of an in-memory HEIF file with libheif into an 8-bit RGB or RGBA
 * QImage. Each libheif object is held by a unique_ptr with a matching deleter from this file, so
 * every early return frees whatever was made so far. The declared size is checked against Qt's
 * allocation limit before libheif is asked for any pixels. The decoded interleaved plane is then
 * copied row by row into the result.
 */
#include "Platform/ImageDecoding/Heif/LibheifImageDecoder.h"

#include <libheif/heif.h>

#include <QImageReader>

#include <cstring>
#include <memory>

namespace {

struct ContextFree
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleRelease
{
    void operator()(const heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease
{
    void operator()(const heif_image *image) const { heif_image_release(image); }
};
struct OptionsFree
{
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

// Whether a picture of this size fits Qt's allocation limit (in MiB, 0 for
// none), counted as Qt counts it: four bytes a pixel.
bool withinAllocationLimit(int width, int height)
{
    // A zero or negative side is refused outright, so it never reaches the product below.
    if (width <= 0 || height <= 0)
        return false;
    const qint64 limitMiB = QImageReader::allocationLimit();
    if (limitMiB <= 0)
        return true;
    // Example: with a 256 MiB limit, 8192 by 8192 needs exactly 268435456 bytes and passes, while
    // one more row fails; the qint64 casts keep the product from overflowing int.
    return qint64(width) * qint64(height) * 4 <= limitMiB * 1024 * 1024;
}

} // namespace

LibheifImageDecoder::LibheifImageDecoder()
{
    // Loads libheif's codec plugins; counted, so each decoder pairs it.
    heif_init(nullptr);
}

LibheifImageDecoder::~LibheifImageDecoder()
{
    heif_deinit();
}

QImage LibheifImageDecoder::decode(const QByteArray &bytes) const
{
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return {};
    // Nothing is copied: libheif reads straight from `bytes`, which stays valid because the
    // context is freed when this call returns.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                  size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return {};

    heif_image_handle *rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    const std::unique_ptr<const heif_image_handle, HandleRelease> handle(rawHandle);
    if (error.code != heif_error_Ok || !handle)
        return {};

    // A declared size past the limit is refused before a single pixel is
    // decoded: a small file must not make us allocate gigabytes.
    if (!withinAllocationLimit(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())))
        return {};

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    heif_image *rawImage = nullptr;
    // Asking for the RGB colourspace with interleaved chroma makes libheif deliver a single
    // interleaved plane of 3 or 4 bytes a pixel, which is what the copy below expects.
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<const heif_image, ImageRelease> image(rawImage);
    if (error.code != heif_error_Ok || !image)
        return {};

    // The dimensions come from the decoded image rather than the handle, since these are the ones
    // the plane is laid out in.
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return {};

    QImage result(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (result.isNull())
        return {};
    // The plane's stride may differ from a row's byte count, so each row is copied on its own; a
    // width of 1000 with alpha copies 4000 bytes a row, whatever the stride.
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(result.scanLine(y), plane + qsizetype(y) * stride, rowBytes);
    return result;
}
