#pragma once

#include "Platform/ImageDecoding/HeifImageDecoder.h"

#include <QString>

// The HEIF decoder where libheif's module cannot be loaded: it reads
// nothing, and says why.
class UnavailableHeifImageDecoder final : public HeifImageDecoder
{
public:
    explicit UnavailableHeifImageDecoder(QString reason);

    bool isAvailable() const override { return false; }
    QImage decode(const QByteArray &bytes) const override;
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};
