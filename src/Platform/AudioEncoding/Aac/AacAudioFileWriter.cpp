#include "Platform/AudioEncoding/Aac/AacAudioFileWriter.h"

#include "Platform/AudioEncoding/Aac/M4aRemuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

QString describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

AacAudioFileWriter::AacAudioFileWriter() = default;

AacAudioFileWriter::~AacAudioFileWriter()
{
    // Unfinished, the file stays fragmented: playable, and recoverable.
    release();
}

bool AacAudioFileWriter::open(const QString &path)
{
    if (m_muxer)
        return fail(QStringLiteral("a file is open already"));
    m_error.clear();
    if (!m_file.create(path))
        return fail(m_file.errorString());
    m_path = path;
    if (!openEncoder() || !openMuxer()) {
        release();
        // Made by us a moment ago, exclusively: nobody else's file.
        std::remove(QFile::encodeName(path).constData());
        return false;
    }
    return true;
}

bool AacAudioFileWriter::openEncoder()
{
    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return fail(QStringLiteral("no AAC encoder"));
    m_encoder = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_encoder || !m_frame || !m_packet)
        return fail(QStringLiteral("out of memory"));
    m_encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_encoder->sample_rate = sampleRate;
    av_channel_layout_default(&m_encoder->ch_layout, channelCount);
    m_encoder->bit_rate = bitRate;
    m_encoder->time_base = {1, sampleRate};
    // The M4A keeps the decoder's setup in its header, not in the stream.
    m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coefficient search: on speech and room noise it costs about
    // half the default's CPU (it runs all the time with the continuous
    // microphone), for the same format and bit rate.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "aac_coder", "fast", 0);
    const int status = avcodec_open2(m_encoder, codec, &options);
    av_dict_free(&options);
    if (status < 0)
        return fail(QStringLiteral("cannot open the AAC encoder"), status);

    m_frame->format = m_encoder->sample_fmt;
    m_frame->sample_rate = sampleRate;
    m_frame->nb_samples = m_encoder->frame_size;
    if (av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout) < 0
        || av_frame_get_buffer(m_frame, 0) < 0)
        return fail(QStringLiteral("out of memory"));
    m_frameFill = 0;
    m_samplesSent = 0;
    m_packetsWritten = 0;
    return true;
}

bool AacAudioFileWriter::openMuxer()
{
    if (const int status = avformat_alloc_output_context2(&m_muxer, nullptr, "ipod", nullptr); status < 0)
        return fail(QStringLiteral("no M4A muxer"), status);
    m_muxer->pb = m_file.context();
    m_muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream *stream = avformat_new_stream(m_muxer, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, m_encoder) < 0)
        return fail(QStringLiteral("cannot describe the audio stream"));
    stream->time_base = m_encoder->time_base;

    // An empty header up front, then self-contained fragments of about two
    // seconds, each handed to the file as soon as it is complete: a crash
    // loses the fragment in progress and nothing before it.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "empty_moov", 0);
    av_dict_set(&options, "frag_duration", "2000000", 0);
    av_dict_set(&options, "flush_packets", "1", 0);
    const int status = avformat_write_header(m_muxer, &options);
    av_dict_free(&options);
    if (status < 0)
        return fail(QStringLiteral("cannot start the file"), status);
    return true;
}

bool AacAudioFileWriter::write(const float *frames, qsizetype frameCount)
{
    if (!m_muxer)
        return fail(QStringLiteral("no file is open"));
    // Interleaved in, one plane per channel out.
    const int frameSize = m_frame->nb_samples;
    while (frameCount > 0) {
        if (m_frameFill == 0 && av_frame_make_writable(m_frame) < 0)
            return fail(QStringLiteral("out of memory"));
        const int taken = int(std::min<qsizetype>(frameCount, frameSize - m_frameFill));
        auto *left = reinterpret_cast<float *>(m_frame->data[0]) + m_frameFill;
        auto *right = reinterpret_cast<float *>(m_frame->data[1]) + m_frameFill;
        for (int i = 0; i < taken; ++i) {
            left[i] = frames[2 * i];
            right[i] = frames[2 * i + 1];
        }
        frames += 2 * qsizetype(taken);
        frameCount -= taken;
        m_frameFill += taken;
        if (m_frameFill == frameSize && !encode(m_frame))
            return false;
    }
    return true;
}

bool AacAudioFileWriter::encode(AVFrame *frame)
{
    if (frame) {
        frame->nb_samples = m_frameFill;
        frame->pts = m_samplesSent;
        m_samplesSent += m_frameFill;
        m_frameFill = 0;
    }
    if (const int status = avcodec_send_frame(m_encoder, frame); status < 0)
        return fail(QStringLiteral("cannot encode"), status);
    AVStream *stream = m_muxer->streams[0];
    while (true) {
        const int status = avcodec_receive_packet(m_encoder, m_packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return fail(QStringLiteral("cannot encode"), status);
        av_packet_rescale_ts(m_packet, m_encoder->time_base, stream->time_base);
        m_packet->stream_index = 0;
        const int written = av_write_frame(m_muxer, m_packet);
        av_packet_unref(m_packet);
        if (written < 0)
            return fail(QStringLiteral("cannot write the file"), written);
        ++m_packetsWritten;
    }
}

bool AacAudioFileWriter::flushToDisk()
{
    if (!m_muxer)
        return fail(QStringLiteral("no file is open"));
    return m_file.syncToDisk() || fail(m_file.errorString());
}

bool AacAudioFileWriter::finish()
{
    if (!m_muxer)
        return fail(QStringLiteral("no file is open"));
    bool ok = true;
    if (m_frameFill > 0)
        ok = encode(m_frame);
    ok = ok && encode(nullptr);
    // The trailer is written once, whatever went wrong before it, so the
    // fragments already out stay readable.
    if (const int status = av_write_trailer(m_muxer); status < 0 && ok)
        ok = fail(QStringLiteral("cannot end the file"), status);
    if (!m_file.close() && ok)
        ok = fail(m_file.errorString());
    const bool hasAudio = m_packetsWritten > 0;
    const QString path = m_path;
    release();
    if (!ok)
        return false;
    if (!hasAudio)
        return fail(QStringLiteral("no audio was written"));
    // A writer that died in its own rewrite left a copy beside the file.
    M4aRemuxer::removeAbandonedCopies(path);
    QString error;
    if (!M4aRemuxer::remuxInPlace(path, error))
        return fail(error);
    return true;
}

bool AacAudioFileWriter::recover(const QString &path)
{
    // A writer that died in its own rewrite left a copy beside the file.
    M4aRemuxer::removeAbandonedCopies(path);
    QString error;
    if (!M4aRemuxer::remuxInPlace(path, error))
        return fail(error);
    return true;
}

bool AacAudioFileWriter::fail(const QString &what, int error)
{
    m_error = error ? what + QStringLiteral(": ") + describe(error) : what;
    return false;
}

void AacAudioFileWriter::release()
{
    if (m_muxer) {
        avformat_free_context(m_muxer);
        m_muxer = nullptr;
    }
    m_file.close();
    avcodec_free_context(&m_encoder);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_frameFill = 0;
    m_path.clear();
}
