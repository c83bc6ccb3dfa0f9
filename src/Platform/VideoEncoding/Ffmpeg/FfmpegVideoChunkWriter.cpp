#include "Platform/VideoEncoding/Ffmpeg/FfmpegVideoChunkWriter.h"

#include "Platform/Libav/AvioFileCallbacks.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kIoBufferSize = 64 * 1024;

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace

FfmpegVideoChunkWriter::FfmpegVideoChunkWriter()
{
    // The encoder's statistics stay out of the program's output; failures
    // come back through errorString().
    av_log_set_level(AV_LOG_ERROR);
}

FfmpegVideoChunkWriter::~FfmpegVideoChunkWriter()
{
    close();
}

bool FfmpegVideoChunkWriter::fail(const QString &what, int code)
{
    m_error = code ? what + u": "_s + avErrorText(code) : what;
    close();
    return false;
}

bool FfmpegVideoChunkWriter::open(const QString &path, int width, int height)
{
    close();
    width &= ~1;
    height &= ~1;
    if (width <= 0 || height <= 0)
        return fail(u"no picture to encode (%1 × %2)"_s.arg(width).arg(height));

    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return fail(u"cannot create the file: "_s + QString::fromLocal8Bit(strerror(errno)));

    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return fail(u"no H.264 encoder"_s);

    int code = avformat_alloc_output_context2(&m_format, nullptr, "mp4", nullptr);
    if (code < 0 || !m_format)
        return fail(u"no MP4 muxer"_s, code);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    m_io = avio_alloc_context(buffer, kIoBufferSize, 1, &m_fd, nullptr, AvioFileCallbacks::write,
                               AvioFileCallbacks::seek);
    if (!m_io) {
        av_free(buffer);
        return fail(u"out of memory"_s);
    }
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;

    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec)
        return fail(u"out of memory"_s);
    m_codec->width = width;
    m_codec->height = height;
    m_codec->time_base = AVRational{1, 1};
    m_codec->framerate = AVRational{1, 1};
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    m_codec->bit_rate = bitRate;
    m_codec->gop_size = keyFrameInterval;
    m_codec->max_b_frames = 0;
    m_codec->profile = FF_PROFILE_H264_HIGH;
    // One frame a second needs no threads of the encoder's own, and each
    // would hold frames of its own.
    m_codec->thread_count = 1;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One frame a second of a mostly still screen: the fastest preset that
    // keeps High profile's tools (CABAC, 8×8 transforms).
    av_opt_set(m_codec->priv_data, "preset", "superfast", 0);
    av_opt_set(m_codec->priv_data, "tune", "zerolatency", 0);
    av_opt_set(m_codec->priv_data, "profile", "high", 0);
    code = avcodec_open2(m_codec, codec, nullptr);
    if (code < 0)
        return fail(u"cannot open the H.264 encoder"_s, code);

    m_stream = avformat_new_stream(m_format, nullptr);
    if (!m_stream)
        return fail(u"out of memory"_s);
    m_stream->time_base = m_codec->time_base;
    code = avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    if (code < 0)
        return fail(u"cannot describe the stream"_s, code);

    code = avformat_write_header(m_format, nullptr);
    if (code < 0)
        return fail(u"cannot write the header"_s, code);
    m_headerWritten = true;

    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet)
        return fail(u"out of memory"_s);
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = width;
    m_frame->height = height;
    code = av_frame_get_buffer(m_frame, 0);
    if (code < 0)
        return fail(u"out of memory"_s, code);
    m_error.clear();
    return true;
}

bool FfmpegVideoChunkWriter::appendFrame(const QImage &image, qint64 frameIndex)
{
    if (!m_codec || !m_frame)
        return false;
    if (image.isNull()) {
        m_error = u"no picture"_s;
        return false;
    }
    const QImage bgra = (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
                            ? image
                            : image.convertToFormat(QImage::Format_RGB32);
    m_scaler = sws_getCachedContext(m_scaler, bgra.width(), bgra.height(), AV_PIX_FMT_BGRA, m_codec->width,
                                    m_codec->height, AV_PIX_FMT_YUV420P,
                                    // Same size in the common case, where only the colours are converted.
                                    bgra.size() == QSize(m_codec->width, m_codec->height) ? SWS_POINT : SWS_BILINEAR,
                                    nullptr, nullptr, nullptr);
    if (!m_scaler) {
        m_error = u"cannot convert the picture"_s;
        return false;
    }
    const int code = av_frame_make_writable(m_frame);
    if (code < 0) {
        m_error = avErrorText(code);
        return false;
    }
    const uint8_t *source[] = {bgra.constBits()};
    const int sourceStride[] = {int(bgra.bytesPerLine())};
    sws_scale(m_scaler, source, sourceStride, 0, bgra.height(), m_frame->data, m_frame->linesize);
    m_frame->pts = frameIndex;
    return encode(m_frame);
}

bool FfmpegVideoChunkWriter::encode(AVFrame *frame)
{
    int code = avcodec_send_frame(m_codec, frame);
    if (code < 0) {
        m_error = u"cannot encode: "_s + avErrorText(code);
        return false;
    }
    for (;;) {
        code = avcodec_receive_packet(m_codec, m_packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0) {
            m_error = u"cannot encode: "_s + avErrorText(code);
            return false;
        }
        // Every frame shows for one second; without a duration the muxer
        // gives the last one none, and players drop it.
        if (m_packet->duration <= 0)
            m_packet->duration = 1;
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        code = av_interleaved_write_frame(m_format, m_packet);
        if (code < 0) {
            m_error = u"cannot write: "_s + avErrorText(code);
            return false;
        }
    }
}

bool FfmpegVideoChunkWriter::finish()
{
    if (!m_headerWritten) {
        close();
        return false;
    }
    const bool drained = encode(nullptr);
    const int code = av_write_trailer(m_format);
    m_headerWritten = false;
    if (code < 0)
        m_error = u"cannot write the trailer: "_s + avErrorText(code);
    avio_flush(m_io);
    const bool synced = m_fd >= 0 && ::fsync(m_fd) == 0;
    close();
    return drained && code >= 0 && synced;
}

void FfmpegVideoChunkWriter::close()
{
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_codec);
    if (m_format) {
        m_format->pb = nullptr;
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    m_stream = nullptr;
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_headerWritten = false;
}
