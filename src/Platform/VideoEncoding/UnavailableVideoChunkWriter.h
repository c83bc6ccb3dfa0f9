#pragma once

#include "Platform/VideoEncoding/VideoChunkWriter.h"

// The writer where the system's H.264 encoder cannot be loaded: it writes
// nothing and says why.
class UnavailableVideoChunkWriter final : public VideoChunkWriter
{
public:
    explicit UnavailableVideoChunkWriter(QString reason);

    bool isAvailable() const override { return false; }
    bool open(const QString &path, int width, int height) override;
    bool appendFrame(const QImage &image, qint64 frameIndex) override;
    bool finish() override { return false; }
    QString errorString() const override { return m_reason; }

private:
    QString m_reason;
};
