/*
 * Renders a panel's shadow in three steps. It paints the panel's rounded rectangle into an alpha
 * image with a margin of twice the radius, blurs that alpha with three rounds of horizontal and
 * vertical box passes, and tints the result with the shadow color. paint keeps the last rendered
 * image in a function-level static and renders again only when the size, corner radius, radius or
 * color change. The image is drawn shifted back by the margin, so it is centred on the panel.
 */
#include "UI/DesignSystem/SoftShadow.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace {

// One pass of a running-sum box blur over the alpha of each row (or column).
void boxBlur(std::vector<float> &alpha, int width, int height, int half, bool rows)
{
    // Each line is copied first, so the running sum reads unblurred values while the results are
    // written back in place. The window holds 2*half+1 samples, and samples past either end count
    // as zero, so edges fade out. Example: with half 2 the window is 5 and the scale is 0.2.
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    std::vector<float> line(static_cast<std::size_t>(length));
    const float scale = 1.0f / float(2 * half + 1);
    for (int index = 0; index < lines; ++index) {
        const auto at = [&](int position) -> float & {
            return rows ? alpha[std::size_t(index * width + position)] : alpha[std::size_t(position * width + index)];
        };
        for (int position = 0; position < length; ++position)
            line[std::size_t(position)] = at(position);
        float sum = 0;
        // Primes the sum with the window centred on position 0, from -half to half.
        for (int position = -half; position <= half; ++position)
            sum += position >= 0 && position < length ? line[std::size_t(position)] : 0.0f;
        for (int position = 0; position < length; ++position) {
            at(position) = sum * scale;
            // After writing each result, the window slides one step: it drops the sample half
            // before the position and adds the one half+1 after it.
            const int leaving = position - half;
            const int entering = position + half + 1;
            if (leaving >= 0)
                sum -= line[std::size_t(leaving)];
            if (entering < length)
                sum += line[std::size_t(entering)];
        }
    }
}

QImage renderShadow(const QSize &panel, double cornerRadius, int radius, const QColor &color)
{
    // The two-radius margin gives the blur room to spread before reaching the image's edge.
    // Example: a 200 by 100 panel with radius 12 gets a 248 by 148 image.
    const int margin = 2 * radius;
    const int width = panel.width() + 2 * margin;
    const int height = panel.height() + 2 * margin;
    QImage shape(width, height, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(margin, margin, panel.width(), panel.height()), cornerRadius, cornerRadius);
        // In this alpha-only format black sets alpha 255 inside the shape, and antialiased edges
        // get partial values.
        painter.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar *row = shape.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y * width + x)] = row[x] / 255.0f;
    }
    // Three box passes come close to a Gaussian whose spread is about the radius.
    const int half = std::max(1, radius / 2);
    // For radius 12, half is 6, so each pass averages 13 samples. Radius 1 still gets half 1
    // through the max.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, width, height, half, true);
        boxBlur(alpha, width, height, half, false);
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The blurred coverage is clamped to 0..1 and scaled by the color's own alpha. It is
            // then rounded to 0..255 and premultiplied, as this image format requires.
            const float a = std::clamp(alpha[std::size_t(y * width + x)], 0.0f, 1.0f) * float(color.alphaF());
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), int(a * 255.0f + 0.5f)));
        }
    }
    return shadow;
}

} // namespace

void SoftShadow::paint(QPainter &painter, const QRectF &panel, double cornerRadius, int radius, const QColor &color)
{
    // Empty panels and zero or negative radii draw nothing.
    if (panel.isEmpty() || radius <= 0)
        return;
    // The last shape drawn is kept: a panel's shadow is redrawn at every
    // repaint of the layer, and its size rarely changes.
    struct Cached
    {
        QSize size;
        double cornerRadius = 0;
        int radius = 0;
        QRgb color = 0;
        QImage image;
    };
    // One cache entry is shared by every caller, so drawing two differently sized panels in turn
    // renders again on each call.
    static Cached cached;
    // toSize rounds the panel to whole pixels, and the cache is keyed on that rounded size.
    const QSize size = panel.size().toSize();
    if (cached.image.isNull() || cached.size != size || cached.cornerRadius != cornerRadius
        || cached.radius != radius || cached.color != color.rgba()) {
        cached = {size, cornerRadius, radius, color.rgba(), renderShadow(size, cornerRadius, radius, color)};
    }
    const int margin = 2 * radius;
    // Drawing at the top-left minus the margin centres the blurred image on the panel, with no
    // offset.
    painter.drawImage(panel.topLeft() - QPointF(margin, margin), cached.image);
}
