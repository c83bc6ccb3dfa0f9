#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QImage>
#include <QList>
#include <QString>

// What a test reads back of a recorded MP4: the video track's codec and
// profile, each frame's presentation time in seconds and its picture.
struct Mp4Contents
{
    AVCodecID codec = AV_CODEC_ID_NONE;
    int profile = FF_PROFILE_UNKNOWN;
    QList<double> seconds;
    QList<QImage> frames;
    QString error;

    static Mp4Contents read(const QString &path)
    {
        Mp4Contents contents;
        AVFormatContext *format = nullptr;
        if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
            contents.error = QStringLiteral("cannot open");
            return contents;
        }
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0) {
            avformat_close_input(&format);
            contents.error = QStringLiteral("no video");
            return contents;
        }
        AVStream *stream = format->streams[index];
        contents.codec = stream->codecpar->codec_id;
        contents.profile = stream->codecpar->profile;
        const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        AVCodecContext *codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, stream->codecpar);
        avcodec_open2(codec, decoder, nullptr);
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        const auto take = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                contents.seconds.append(frame->pts * av_q2d(stream->time_base));
                QImage image(frame->width, frame->height, QImage::Format_RGB32);
                SwsContext *scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                    frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT,
                                                    nullptr, nullptr, nullptr);
                uint8_t *target[] = {image.bits()};
                const int stride[] = {int(image.bytesPerLine())};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, target, stride);
                sws_freeContext(scaler);
                contents.frames.append(image);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            take();
        }
        avcodec_send_packet(codec, nullptr);
        take();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        return contents;
    }
};

// The mean brightness (0 .. 255) of `area` of `image`.
inline double meanBrightness(const QImage &image, const QRect &area)
{
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    }
    return count ? sum / count : 0;
}
