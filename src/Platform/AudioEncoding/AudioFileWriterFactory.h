#pragma once

#include "Platform/AudioEncoding/AudioFileWriter.h"

#include <QString>

#include <functional>
#include <memory>

// Where the program's audio file writers come from; a recorder takes one
// of these so that a test can hand it another.
using AudioFileWriterSource = std::function<std::unique_ptr<AudioFileWriter>()>;

// Makes the system's AAC file writer. The encoding libraries (libavcodec,
// libavformat) live in a module of their own, loaded with the first writer
// and kept. Where it cannot be loaded the writer is an
// `UnavailableAudioFileWriter`, and that is logged once.
class AudioFileWriterFactory
{
public:
    static std::unique_ptr<AudioFileWriter> create();
    static std::unique_ptr<AudioFileWriter> create(const QString &modulePath);
    // `<prefix>/<libdir>/kestrin/kestrin-audio-aac.so`, beside the program's
    // own `bin` folder.
    static QString modulePath();
};
