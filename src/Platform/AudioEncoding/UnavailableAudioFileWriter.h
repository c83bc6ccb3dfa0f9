#pragma once

#include "Platform/AudioEncoding/AudioFileWriter.h"

// The writer where the system's AAC encoder cannot be loaded: it writes
// nothing and says why.
class UnavailableAudioFileWriter final : public AudioFileWriter
{
public:
    explicit UnavailableAudioFileWriter(QString reason);

    bool isAvailable() const override { return false; }
    bool open(const QString &path) override;
    bool write(const float *frames, qsizetype frameCount) override;
    bool flushToDisk() override { return false; }
    bool finish() override { return false; }
    QString errorString() const override { return m_reason; }
    bool recover(const QString &path) override;

private:
    QString m_reason;
};
