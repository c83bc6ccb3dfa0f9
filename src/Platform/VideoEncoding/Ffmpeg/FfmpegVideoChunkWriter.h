#pragma once

#include "Platform/VideoEncoding/VideoChunkWriter.h"

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwsContext;

// The chunk writer over FFmpeg: libx264 (preset veryfast, tune zerolatency)
// into the MP4 muxer, time base one second, BGRA pictures converted to
// yuv420p by libswscale. The file is created here, 0600 and never over an
// existing one or a link, and the muxer writes through that descriptor.
// No B-frames and one encoder thread: a frame a second needs neither, and
// each encoder thread would hold frames of its own.
class FfmpegVideoChunkWriter final : public VideoChunkWriter
{
public:
    FfmpegVideoChunkWriter();
    ~FfmpegVideoChunkWriter() override;

    bool isAvailable() const override { return true; }
    bool open(const QString &path, int width, int height) override;
    bool appendFrame(const QImage &image, qint64 frameIndex) override;
    bool finish() override;
    QString errorString() const override { return m_error; }

private:
    bool fail(const QString &what, int code = 0);
    // Sends `frame` (null: drain) and writes every packet that comes out.
    bool encode(AVFrame *frame);
    void close();

    int m_fd = -1;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    SwsContext *m_scaler = nullptr;
    bool m_headerWritten = false;
    QString m_error;
};
