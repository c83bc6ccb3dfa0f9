#pragma once

#include "Platform/AudioEncoding/Aac/AvioFileOutput.h"
#include "Platform/AudioEncoding/AudioFileWriter.h"

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

// The AAC writer over libavcodec's native encoder and libavformat's M4A
// ("ipod") muxer. While recording the file is fragmented, about every two
// seconds, each fragment written out as soon as it is complete; finishing
// rewrites it as a plain M4A.
class AacAudioFileWriter final : public AudioFileWriter
{
public:
    static constexpr int bitRate = 128'000;

    AacAudioFileWriter();
    ~AacAudioFileWriter() override;

    bool isAvailable() const override { return true; }
    bool open(const QString &path) override;
    bool write(const float *frames, qsizetype frameCount) override;
    bool flushToDisk() override;
    bool finish() override;
    QString errorString() const override { return m_error; }
    bool recover(const QString &path) override;

private:
    bool openEncoder();
    bool openMuxer();
    // Hands the frame being filled (or, with none, the end) to the encoder
    // and writes what comes out.
    bool encode(AVFrame *frame);
    bool fail(const QString &what, int error = 0);
    void release();

    QString m_path;
    AvioFileOutput m_file;
    AVCodecContext *m_encoder = nullptr;
    AVFormatContext *m_muxer = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_frameFill = 0;
    qint64 m_samplesSent = 0;
    qint64 m_packetsWritten = 0;
    QString m_error;
};
