#pragma once

#include "Platform/ImageDecoding/ScaledImageDecoder.h"

#include <QString>

// The decoder where the system's decoding library cannot be loaded: it reads
// nothing, and says why.
class UnavailableScaledImageDecoder final : public ScaledImageDecoder
{
public:
    explicit UnavailableScaledImageDecoder(QString reason);

    bool isAvailable() const override { return false; }
    QImage decode(QIODevice &source, int shorterSide) const override;
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};
