/*
 * Recognises HEIF from the file's first bytes. It requires an ftyp box at offset 4, then looks up
 * the major brand at bytes 8 to 11 in a fixed list. After that it checks each four-byte compatible
 * brand from byte 16, up to the box's end or the end of the given bytes, whichever comes first.
 */
#include "Platform/ImageDecoding/HeifFileType.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<QByteArrayView, 10> kBrands{
    "heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1",
};

bool isHeifBrand(QByteArrayView brand)
{
    return std::find(kBrands.begin(), kBrands.end(), brand) != kBrands.end();
}

} // namespace

bool HeifFileType::matches(QByteArrayView head)
{
    if (head.size() < 16 || head.sliced(4, 4) != "ftyp")
        return false;
    const qsizetype boxSize = qFromBigEndian<quint32>(head.data());
    // Sixteen bytes is the box's fixed part (size, type, major brand and minor version), so a
    // smaller declared size is refused.
    if (boxSize < 16)
        return false;
    if (isHeifBrand(head.sliced(8, 4)))
        return true;
    // Past the major brand and its minor version, the compatible brands.
    const qsizetype end = std::min(boxSize, head.size());
    for (qsizetype at = 16; at + 4 <= end; at += 4) {
        if (isHeifBrand(head.sliced(at, 4)))
            return true;
    }
    return false;
}
