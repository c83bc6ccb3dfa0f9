#pragma once

#include "Platform/VideoDecoding/VideoDecoder.h"

#include <QString>

#include <functional>
#include <memory>

// Where the program's decoders come from; the view takes one, so that a test
// can hand it another.
using VideoDecoderSource = std::function<std::shared_ptr<VideoDecoder>()>;

// Makes the system's video decoder. The system's libraries (libavformat,
// libavcodec) are costly to map, so they live in a module of their own that
// is loaded with the first decoder and unloaded with the last one, from
// whichever thread drops it. Where the module cannot be loaded, the decoder
// is an `UnavailableVideoDecoder`, and that is logged once.
class VideoDecoderFactory
{
public:
    static std::shared_ptr<VideoDecoder> create();
    static std::shared_ptr<VideoDecoder> create(const QString &modulePath);
    // `<prefix>/<libdir>/kestrin/kestrin-video-ffmpeg.so`, beside the
    // program's own `bin` folder (in the build tree and installed alike).
    static QString modulePath();
};
