/*
 * Reads an audio file in two passes: the raw bytes are walked to list the top-level boxes by their
 * size headers, and libavformat with libavcodec decode the best audio stream. Decoding takes the
 * codec name, sample rate and channel count from the opened decoder, then sums the samples per
 * channel of every decoded frame and keeps the largest absolute float sample. Each failure sets
 * the error text and returns what was found up to that point.
 */
#include "DecodedAudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <QFile>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QStringList topLevelBoxes(const QString &path)
{
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    const qint64 end = file.size();
    qint64 offset = 0;
    // Each box starts with a 4-byte big-endian size and a 4-byte type; reading 16 bytes also takes
    // in the 64-bit size that follows when the 32-bit size is 1.
    while (offset + 8 <= end && file.seek(offset)) {
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        boxes << QString::fromLatin1(header.mid(4, 4));
        if (size == 1 && header.size() == 16)
            size = qFromBigEndian<quint64>(header.constData() + 8);
        else if (size == 0)
            size = quint64(end - offset);
        // A size below 8 cannot even cover its own header; stopping here keeps the walk from
        // looping at one offset.
        if (size < 8)
            break;
        offset += qint64(size);
    }
    return boxes;
}

float loudest(const AVFrame &frame)
{
    float peak = 0;
    const int channels = frame.ch_layout.nb_channels;
    const auto format = AVSampleFormat(frame.format);
    // Only 32-bit float samples are measured; frames in any other format count as silent.
    if (format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT)
        return 0;
    const bool planar = format == AV_SAMPLE_FMT_FLTP;
    // Planar frames keep one buffer per channel of nb_samples floats; interleaved ones keep a
    // single buffer of nb_samples times channels, so 1024 stereo samples give 2048 floats.
    for (int c = 0; c < (planar ? channels : 1); ++c) {
        const auto *samples = reinterpret_cast<const float *>(frame.extended_data[c]);
        const int count = planar ? frame.nb_samples : frame.nb_samples * channels;
        for (int i = 0; i < count; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

} // namespace

DecodedAudioFile DecodedAudioFile::read(const QString &path)
{
    DecodedAudioFile result;
    result.boxes = topLevelBoxes(path);
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        result.error = QStringLiteral("cannot open ") + path;
        return result;
    }
    const auto closeInput = qScopeGuard([&input] { avformat_close_input(&input); });
    avformat_find_stream_info(input, nullptr);
    const AVCodec *codec = nullptr;
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) {
        result.error = QStringLiteral("no audio stream");
        return result;
    }
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    const auto freeDecoder = qScopeGuard([&decoder] { avcodec_free_context(&decoder); });
    avcodec_parameters_to_context(decoder, input->streams[index]->codecpar);
    if (avcodec_open2(decoder, codec, nullptr) < 0) {
        result.error = QStringLiteral("cannot open the decoder");
        return result;
    }
    result.codec = QString::fromLatin1(codec->name);
    result.sampleRate = decoder->sample_rate;
    result.channelCount = decoder->ch_layout.nb_channels;

    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const auto freeBoth = qScopeGuard([&packet, &frame] {
        av_packet_free(&packet);
        av_frame_free(&frame);
    });
    // Takes every frame the decoder has ready; nb_samples counts per channel, so frames totals
    // sample frames rather than single samples.
    auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            result.frames += frame->nb_samples;
            result.peak = std::max(result.peak, loudest(*frame));
            av_frame_unref(frame);
        }
    };
    // A cut-short file ends in a read error; what came before counts.
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet switches the decoder to draining, so the last drain() collects frames it was
    // still holding.
    avcodec_send_packet(decoder, nullptr);
    drain();
    if (result.frames == 0)
        result.error = QStringLiteral("no audio decoded");
    return result;
}
