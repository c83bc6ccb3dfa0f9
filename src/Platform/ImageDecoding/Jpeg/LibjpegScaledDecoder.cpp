#include "Platform/ImageDecoding/Jpeg/LibjpegScaledDecoder.h"

#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr qint64 ReadChunk = 64 * 1024;

// libjpeg reports a fatal error by calling `error_exit`, which must not
// return: it jumps back to the decoding function. No C++ object with a
// destructor is made between that function's setjmp and the jump; all the
// state lives in `Decoding`, which outlives it.
struct ErrorJump
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

extern "C" void jumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump *>(info->err)->jump, 1);
}

// Warnings (a truncated file, say) are libjpeg's to recover from, quietly.
extern "C" void ignoreMessage(j_common_ptr) {}

struct DeviceSource
{
    jpeg_source_mgr manager;
    QIODevice *device = nullptr;
    JOCTET buffer[ReadChunk];
};

extern "C" void initSource(j_decompress_ptr) {}
extern "C" void termSource(j_decompress_ptr) {}

extern "C" boolean fillInputBuffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    const qint64 read = source->device->read(reinterpret_cast<char *>(source->buffer), ReadChunk);
    if (read <= 0) {
        // An early end reads as the end of the picture, as libjpeg's own
        // sources do: what was decoded stays, the rest is grey.
        source->buffer[0] = JOCTET(0xFF);
        source->buffer[1] = JOCTET(JPEG_EOI);
        source->manager.next_input_byte = source->buffer;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = size_t(read);
    return TRUE;
}

extern "C" void skipInputData(j_decompress_ptr info, long count)
{
    jpeg_source_mgr *manager = info->src;
    while (count > long(manager->bytes_in_buffer)) {
        count -= long(manager->bytes_in_buffer);
        fillInputBuffer(info);
    }
    if (count > 0) {
        manager->next_input_byte += count;
        manager->bytes_in_buffer -= size_t(count);
    }
}

// A box filter that takes source rows one at a time: each source pixel is
// added to the result pixel it falls in, and a result row is written once
// its last source row has come.
class RowAverager
{
public:
    RowAverager(int sourceWidth, int sourceHeight, QImage &into)
        : m_sourceHeight(sourceHeight)
        , m_into(into)
        , m_columnOf(size_t(sourceWidth))
        , m_columnWidth(size_t(into.width()), 0)
        , m_sums(size_t(into.width()) * 3, 0)
    {
        for (int x = 0; x < sourceWidth; ++x) {
            const int column = int(qint64(x) * into.width() / sourceWidth);
            m_columnOf[size_t(x)] = column;
            ++m_columnWidth[size_t(column)];
        }
    }

    void add(const JSAMPLE *rgb, int sourceRow)
    {
        const int row = int(qint64(sourceRow) * m_into.height() / m_sourceHeight);
        if (row != m_row)
            flush();
        m_row = row;
        ++m_rowsTaken;
        for (size_t x = 0; x < m_columnOf.size(); ++x) {
            quint32 *sum = &m_sums[size_t(m_columnOf[x]) * 3];
            sum[0] += rgb[3 * x];
            sum[1] += rgb[3 * x + 1];
            sum[2] += rgb[3 * x + 2];
        }
    }

    void flush()
    {
        if (m_rowsTaken == 0)
            return;
        uchar *line = m_into.scanLine(m_row);
        for (size_t column = 0; column < m_columnWidth.size(); ++column) {
            const quint32 count = quint32(m_columnWidth[column]) * m_rowsTaken;
            for (size_t channel = 0; channel < 3; ++channel) {
                quint32 &sum = m_sums[column * 3 + channel];
                line[column * 3 + channel] = uchar((sum + count / 2) / count);
                sum = 0;
            }
        }
        m_rowsTaken = 0;
    }

private:
    int m_sourceHeight;
    QImage &m_into;
    std::vector<int> m_columnOf;
    std::vector<int> m_columnWidth;
    std::vector<quint32> m_sums;
    int m_row = 0;
    quint32 m_rowsTaken = 0;
};

// Everything one decoding holds, made before the jump point and destroyed
// after it.
struct Decoding
{
    jpeg_decompress_struct info {};
    ErrorJump error {};
    std::unique_ptr<DeviceSource> source = std::make_unique<DeviceSource>();
    bool created = false;
    std::vector<JSAMPLE> row;
    QImage image;
    std::unique_ptr<RowAverager> averager;
    int orientation = 1;

    ~Decoding()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// The libjpeg calls, between the jump point and the end. Returns false when
// libjpeg failed or the picture is one to leave to Qt.
bool runDecoding(Decoding &d, QIODevice &device, int shorterSide)
{
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = jumpOnError;
    d.error.manager.output_message = ignoreMessage;
    if (setjmp(d.error.jump))
        return false;

    jpeg_create_decompress(&d.info);
    d.created = true;
    d.source->device = &device;
    d.source->manager.init_source = initSource;
    d.source->manager.fill_input_buffer = fillInputBuffer;
    d.source->manager.skip_input_data = skipInputData;
    d.source->manager.resync_to_restart = jpeg_resync_to_restart;
    d.source->manager.term_source = termSource;
    d.info.src = &d.source->manager;
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
        return false;

    // The largest eighth that still leaves the shorter side its length.
    const qint64 shorter = std::min(d.info.image_width, d.info.image_height);
    if (shorter <= 0)
        return false;
    d.info.scale_num = shorter > shorterSide ? std::clamp(int((8 * qint64(shorterSide) + shorter - 1) / shorter), 1, 8) : 8;
    d.info.scale_denom = 8;
    d.info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&d.info);
    const qint64 decodedWidth = d.info.output_width;
    const qint64 decodedHeight = d.info.output_height;
    // Qt's own rule for what a picture may take, applied to what is decoded.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (decodedWidth <= 0 || decodedHeight <= 0 || d.info.output_components != 3
        || (limit > 0 && decodedWidth * decodedHeight * 4 > limit))
        return false;

    const qint64 decodedShorter = std::min(decodedWidth, decodedHeight);
    const qint64 resultShorter = std::min<qint64>(decodedShorter, std::max(1, shorterSide));
    const int width = int(std::clamp<qint64>((decodedWidth * resultShorter + decodedShorter / 2) / decodedShorter, 1, decodedWidth));
    const int height = int(std::clamp<qint64>((decodedHeight * resultShorter + decodedShorter / 2) / decodedShorter, 1, decodedHeight));
    d.image = QImage(width, height, QImage::Format_RGB888);
    if (d.image.isNull())
        return false;
    d.row.resize(size_t(decodedWidth) * 3);
    d.averager = std::make_unique<RowAverager>(int(decodedWidth), int(decodedHeight), d.image);

    jpeg_start_decompress(&d.info);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW rows[] = {d.row.data()};
        const int sourceRow = int(d.info.output_scanline);
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1)
            return false;
        d.averager->add(d.row.data(), sourceRow);
    }
    d.averager->flush();
    for (jpeg_saved_marker_ptr marker = d.info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            d.orientation = LibjpegScaledDecoder::exifOrientation(marker->data, marker->data_length);
            if (d.orientation != 1)
                break;
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace

QImage LibjpegScaledDecoder::decode(QIODevice &source, int shorterSide) const
{
    Decoding decoding;
    if (!runDecoding(decoding, source, shorterSide))
        return {};
    return oriented(decoding.image.convertToFormat(QImage::Format_RGB32), decoding.orientation);
}

int LibjpegScaledDecoder::exifOrientation(const unsigned char *data, size_t length)
{
    constexpr size_t headerLength = 6; // "Exif\0\0"
    if (length < headerLength + 8 || std::memcmp(data, "Exif\0\0", headerLength) != 0)
        return 1;
    const unsigned char *tiff = data + headerLength;
    const size_t size = length - headerLength;
    bool littleEndian = false;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        littleEndian = true;
    else if (!(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    auto u16 = [&](size_t at) -> quint32 {
        return littleEndian ? quint32(tiff[at] | tiff[at + 1] << 8) : quint32(tiff[at] << 8 | tiff[at + 1]);
    };
    auto u32 = [&](size_t at) -> quint32 {
        return littleEndian ? (u16(at + 2) << 16 | u16(at)) : (u16(at) << 16 | u16(at + 2));
    };
    if (u16(2) != 42)
        return 1;
    const size_t directory = u32(4);
    if (directory > size - 2)
        return 1;
    const size_t entries = u16(directory);
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (size < 12 || entry > size - 12)
            break;
        constexpr quint32 orientationTag = 0x0112;
        constexpr quint32 shortType = 3;
        if (u16(entry) == orientationTag && u16(entry + 2) == shortType) {
            const quint32 value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

QImage LibjpegScaledDecoder::oriented(const QImage &image, int orientation)
{
    // As Qt's reader turns them: mirror or flip first, then a quarter turn
    // clockwise; 8 is a quarter turn the other way.
    const QTransform quarterTurn = QTransform().rotate(90);
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.mirrored(false, true).transformed(quarterTurn);
    case 6:
        return image.transformed(quarterTurn);
    case 7:
        return image.mirrored(true, false).transformed(quarterTurn);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}
