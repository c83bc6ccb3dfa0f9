/*
 * Decodes the one video stream of a file with FFmpeg and hands out the shown part of each frame.
 * open() fills the shared Contexts; decodeNext() then pulls frames through receiveFrame(), which
 * reads packets, drains the decoder at the end and rewinds to loop, and through planes(), which
 * converts layouts other than 4:2:0 and NV12. Each error goes through fail(), which stores the
 * reason for errorString().
 */
#include "Platform/VideoDecoding/Ffmpeg/FfmpegVideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QFile>

#include <chrono>

using namespace Qt::StringLiterals;
using std::chrono::microseconds;

struct FfmpegVideoDecoder::Contexts
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Frames in a layout other than 4:2:0, converted to it.
    SwsContext *toPlanar = nullptr;
    AVFrame *planar = av_frame_alloc();
    AVRational timeBase{1, 1};
    // Used when the file gives neither a packet duration nor a frame rate: 40 000 µs is 25 frames
    // a second.
    microseconds frameDuration{40'000};
    int64_t startTime = 0;
    bool draining = false;

    ~Contexts()
    {
        sws_freeContext(toPlanar);
        av_frame_free(&planar);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

FfmpegVideoDecoder::FfmpegVideoDecoder()
    : m_contexts(std::make_unique<Contexts>())
{
}

FfmpegVideoDecoder::~FfmpegVideoDecoder() = default;

// Always returns false so a caller can return it; only a negative FFmpeg code adds its text, so a
// code of 0 or a stream index leaves the reason as given.
bool FfmpegVideoDecoder::fail(const QString &what, int code)
{
    m_error = what;
    if (code < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        m_error += u": "_s + QString::fromUtf8(text);
    }
    return false;
}

bool FfmpegVideoDecoder::open(const QString &path)
{
    Contexts &c = *m_contexts;
    if (c.format)
        return fail(u"a file is already open"_s);
    // These were allocated with the Contexts and may be null; nothing is opened without them.
    if (!c.packet || !c.frame || !c.planar)
        return fail(u"out of memory"_s);
    int result = avformat_open_input(&c.format, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (result < 0)
        return fail(u"cannot open the video"_s, result);
    result = avformat_find_stream_info(c.format, nullptr);
    if (result < 0)
        return fail(u"cannot read the video's streams"_s, result);
    const AVCodec *codec = nullptr;
    // A negative result is FFmpeg's error code and goes to fail(); a stream found without a
    // decoder fails with no code text.
    m_stream = av_find_best_stream(c.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec)
        return fail(u"the file holds no video this system can decode"_s, m_stream);
    // Only the video's packets are read.
    for (unsigned i = 0; i < c.format->nb_streams; ++i)
        c.format->streams[i]->discard = int(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream *stream = c.format->streams[m_stream];
    c.codec = avcodec_alloc_context3(codec);
    if (!c.codec)
        return fail(u"out of memory"_s);
    result = avcodec_parameters_to_context(c.codec, stream->codecpar);
    if (result < 0)
        return fail(u"cannot read the video's parameters"_s, result);
    c.codec->thread_count = 1;
    // The deblocking of B-frames costs about a seventh of the decoding and
    // changes the shipped video by less than a level (72 dB between the
    // two): nothing anyone could see under the gradient, enlarged.
    c.codec->skip_loop_filter = AVDISCARD_BIDIR;
    result = avcodec_open2(c.codec, codec, nullptr);
    if (result < 0)
        return fail(u"cannot start the video decoder"_s, result);
    c.timeBase = stream->time_base;
    // Times are given relative to this start, so a stream whose first timestamp is not zero still
    // begins at 0 µs.
    c.startTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const AVRational rate = av_guess_frame_rate(c.format, const_cast<AVStream *>(stream), nullptr);
    // For example 30000/1001 frames a second gives 1 000 000 × 1001 / 30000, rounded to 33 367 µs;
    // an unknown rate keeps the default.
    if (rate.num > 0 && rate.den > 0)
        c.frameDuration = microseconds(av_rescale(1'000'000, rate.den, rate.num));
    return true;
}

bool FfmpegVideoDecoder::rewind()
{
    Contexts &c = *m_contexts;
    // Seeking backward lands on a key frame at or before the start, from which the decoder can
    // begin again.
    const int result = av_seek_frame(c.format, m_stream, c.startTime, AVSEEK_FLAG_BACKWARD);
    if (result < 0)
        return fail(u"cannot start the video again"_s, result);
    // Drops what the decoder held from the end; draining is cleared so packets are read and sent
    // again.
    avcodec_flush_buffers(c.codec);
    c.draining = false;
    return true;
}

bool FfmpegVideoDecoder::receiveFrame(bool &startedAgain)
{
    Contexts &c = *m_contexts;
    startedAgain = false;
    // Reading past the end twice without a frame between means the file
    // has none to give.
    int rewinds = 0;
    // Each turn first asks for a frame; only when the decoder wants input (EAGAIN) is a packet
    // read and sent.
    for (;;) {
        int result = avcodec_receive_frame(c.codec, c.frame);
        if (result == 0)
            return true;
        if (result == AVERROR_EOF) {
            // One rewind per call: a second end of stream before any frame means the file gives
            // nothing. A reason already set, as by a failed rewind(), is kept.
            if (++rewinds > 1 || !rewind())
                return m_error.isEmpty() ? fail(u"the video holds no frame"_s) : false;
            startedAgain = true;
            continue;
        }
        if (result != AVERROR(EAGAIN))
            return fail(u"cannot decode the video"_s, result);
        // Once the null packet was sent the decoder should want no more input, so EAGAIN here ends
        // decoding.
        if (c.draining)
            return fail(u"the video decoder stopped"_s);
        result = av_read_frame(c.format, c.packet);
        if (result == AVERROR_EOF) {
            // The decoder hands out the frames it holds back, then ends.
            c.draining = true;
            avcodec_send_packet(c.codec, nullptr);
            continue;
        }
        if (result < 0)
            return fail(u"cannot read the video"_s, result);
        // A packet of another stream is only unreferenced, and result stays as av_read_frame set
        // it.
        if (c.packet->stream_index == m_stream)
            result = avcodec_send_packet(c.codec, c.packet);
        av_packet_unref(c.packet);
        // A full decoder (EAGAIN) or a corrupt packet (INVALIDDATA) is not fatal: the loop asks
        // for a frame again.
        if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_INVALIDDATA)
            return fail(u"cannot decode the video"_s, result);
    }
}

bool FfmpegVideoDecoder::planes(YuvPlanes &out)
{
    Contexts &c = *m_contexts;
    const AVFrame *frame = c.frame;
    const auto format = AVPixelFormat(frame->format);
    // These three layouts are used as they are; any other is converted at the same size, with
    // point sampling, to 4:2:0 planes.
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P && format != AV_PIX_FMT_NV12) {
        c.toPlanar = sws_getCachedContext(c.toPlanar, frame->width, frame->height, format, frame->width,
                                          frame->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (!c.toPlanar)
            return fail(u"cannot convert the video's frames"_s);
        // The converted frame's buffer is made again only when the size changes.
        if (c.planar->width != frame->width || c.planar->height != frame->height) {
            av_frame_unref(c.planar);
            c.planar->format = AV_PIX_FMT_YUV420P;
            c.planar->width = frame->width;
            c.planar->height = frame->height;
            const int result = av_frame_get_buffer(c.planar, 0);
            if (result < 0)
                return fail(u"out of memory"_s, result);
        }
        sws_scale(c.toPlanar, frame->data, frame->linesize, 0, frame->height, c.planar->data, c.planar->linesize);
        frame = c.planar;
    }
    // NV12 keeps U and V interleaved in one plane, so V starts one byte after U and each sample is
    // two bytes from the next.
    const bool semiPlanar = frame->format == AV_PIX_FMT_NV12;
    out.y = frame->data[0];
    out.u = frame->data[1];
    out.v = semiPlanar ? frame->data[1] + 1 : frame->data[2];
    out.yStride = frame->linesize[0];
    out.uvStride = frame->linesize[1];
    out.chromaStep = semiPlanar ? 2 : 1;
    out.size = QSize(frame->width, frame->height);
    return true;
}

std::optional<DecodedVideoFrame> FfmpegVideoDecoder::decodeNext(const VideoPictureFormat &format, VideoPicture &into)
{
    Contexts &c = *m_contexts;
    if (!c.codec) {
        fail(u"no video is open"_s);
        return std::nullopt;
    }
    DecodedVideoFrame decoded;
    YuvPlanes frame;
    if (!receiveFrame(decoded.startsAgain) || !planes(frame))
        return std::nullopt;
    // An empty requested size fails before anything is copied.
    if (format.size.isEmpty()
        || !YuvPictureCropper::copy(frame, YuvPictureCropper::coveringPart(frame.size, format.size), into)) {
        fail(u"the picture has no size"_s);
        return std::nullopt;
    }
    into.overlayTop = format.overlayTop;
    into.overlayBottom = format.overlayBottom;
    const int64_t pts = c.frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE)
        decoded.time = microseconds(av_rescale_q(pts - c.startTime, c.timeBase, AVRational{1, 1'000'000}));
    decoded.duration = c.frame->pkt_duration > 0
        ? microseconds(av_rescale_q(c.frame->pkt_duration, c.timeBase, AVRational{1, 1'000'000}))
        : c.frameDuration;
    // Releases the decoded frame's buffers, after YuvPictureCropper::copy has run, before the next
    // avcodec_receive_frame fills it.
    av_frame_unref(c.frame);
    return decoded;
}
