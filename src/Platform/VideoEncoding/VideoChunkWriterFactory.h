#pragma once

#include "Platform/VideoEncoding/VideoChunkWriter.h"

#include <QString>

#include <functional>
#include <memory>

// Where a recorder's video writers come from, so that a test can hand it another.
using VideoChunkWriterSource = std::function<std::unique_ptr<VideoChunkWriter>()>;

// Makes the system's H.264 chunk writer. The encoding libraries (libavcodec,
// libavformat, libswscale) live in a module of their own, loaded with the
// first writer and kept. Where it cannot be loaded the writer is an
// `UnavailableVideoChunkWriter`, and that is logged once.
class VideoChunkWriterFactory
{
public:
    static std::unique_ptr<VideoChunkWriter> create();
    static std::unique_ptr<VideoChunkWriter> create(const QString &modulePath);
    // `<prefix>/<libdir>/kestrin/kestrin-video-h264.so`, beside the program's
    // own `bin` folder.
    static QString modulePath();
};
