#pragma once

#include "Platform/VideoDecoding/Ffmpeg/YuvPictureCropper.h"
#include "Platform/VideoDecoding/VideoDecoder.h"

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// The decoder over FFmpeg's libraries: demuxes and decodes on the calling
// thread only (one decoding thread: a background video needs no more, and
// every thread costs its wake-ups), rewinds at the end, and hands out the
// shown part of each frame at its own pixels (the painter converts and
// enlarges it).
class FfmpegVideoDecoder final : public VideoDecoder
{
public:
    FfmpegVideoDecoder();
    ~FfmpegVideoDecoder() override;

    bool isAvailable() const override { return true; }
    bool open(const QString &path) override;
    std::optional<DecodedVideoFrame> decodeNext(const VideoPictureFormat &format, VideoPicture &into) override;
    QString errorString() const override { return m_error; }

private:
    struct Contexts;

    // Fills m_frame with the next decoded frame, rewinding at the end.
    bool receiveFrame(bool &startedAgain);
    bool rewind();
    // The frame as 4:2:0 planes; other layouts are converted to it first.
    bool planes(YuvPlanes &out);
    bool fail(const QString &what, int code = 0);

    std::unique_ptr<Contexts> m_contexts;
    int m_stream = -1;
    QString m_error;
};
