/*
 * Draws the detail page's preview pictures instead of loading them. getScreenshotsForApp maps an
 * app's name to a kind and returns three names. picture parses such a name back into that kind's
 * hue and a variant from 1 to 3, then paints a window-like sketch with QPainter. kindHues is the
 * list of kinds on both paths, so every name getScreenshotsForApp returns is one picture can draw.
 */
#include "Features/Apps/Models/AppPreviewPictures.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// The hue of each kind's pictures.
const QHash<QString, int> &kindHues()
{
    // Hues are degrees on the HSL colour wheel, from 0 to 359.
    static const QHash<QString, int> hues{
        {u"gmail"_s, 4},    {u"slack"_s, 300},  {u"github"_s, 220}, {u"notion"_s, 30},
        {u"spotify"_s, 140}, {u"linear"_s, 245}, {u"figma"_s, 15},   {u"twitter"_s, 200},
        {u"jira"_s, 215},   {u"default"_s, 25},
    };
    return hues;
}

QString kindFor(const QString &appName)
{
    const QString name = appName.toLower();
    if (name == u"x"_s)
        return u"twitter"_s;
    // A name outside the table, such as "dropbox", gets the default kind.
    if (name != u"default"_s && kindHues().contains(name))
        return name;
    return u"default"_s;
}

// A window-like sketch: a title bar, a side column or cards, and text lines,
// laid out differently for each of the three pictures.
void drawSketch(QPainter &painter, const QSize &size, int hue, int variant)
{
    const QColor deep = QColor::fromHsl(hue, 110, 40);
    // The lighter shade is 25 degrees further round the wheel and wraps: hue 345 gives 10.
    const QColor light = QColor::fromHsl((hue + 25) % 360, 140, 70);
    QLinearGradient background(0, 0, size.width(), size.height());
    // The third picture runs its gradient the other way round.
    background.setColorAt(0, variant == 2 ? light : deep);
    background.setColorAt(1, variant == 2 ? deep : light);
    painter.fillRect(QRect(QPoint(0, 0), size), background);

    // At the default 280×180 size, the window sits at (22.4, 21.6) and measures 235.2×136.8.
    const QRectF window(size.width() * 0.08, size.height() * 0.12, size.width() * 0.84, size.height() * 0.76);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 225));
    painter.drawRoundedRect(window, 8, 8);
    painter.setBrush(QColor::fromHsl(hue, 90, 88));
    // A 16-pixel title bar is painted over the window's top edge.
    painter.drawRoundedRect(QRectF(window.topLeft(), QSizeF(window.width(), 16)), 8, 8);

    const QColor ink = QColor::fromHsl(hue, 30, 60);
    const QRectF body = window.adjusted(10, 24, -10, -10);
    if (variant == 0) {
        painter.setBrush(QColor::fromHsl(hue, 70, 85));
        painter.drawRoundedRect(QRectF(body.topLeft(), QSizeF(body.width() * 0.28, body.height())), 4, 4);
        painter.setBrush(ink);
        for (int line = 0; line < 6; ++line) {
            // Six lines spaced by a sixth and a half of the body's height, with widths cycling
            // through 60, 55 and 50 percent of the body.
            const qreal y = body.top() + 4 + line * (body.height() / 6.5);
            painter.drawRoundedRect(QRectF(body.left() + body.width() * 0.33, y, body.width() * (0.6 - 0.05 * (line % 3)), 5), 2, 2);
        }
    } else if (variant == 1) {
        for (int card = 0; card < 3; ++card) {
            const QRectF box(body.left() + card * body.width() / 3 + 3, body.top(), body.width() / 3 - 6, body.height());
            painter.setBrush(QColor::fromHsl((hue + card * 20) % 360, 80, 82));
            painter.drawRoundedRect(box, 4, 4);
            painter.setBrush(ink);
            for (int line = 0; line < 3; ++line)
                painter.drawRoundedRect(QRectF(box.left() + 5, box.top() + 8 + line * 12, box.width() * 0.7, 4), 2, 2);
        }
    } else {
        painter.setBrush(ink);
        for (int bar = 0; bar < 7; ++bar) {
            // (bar * 37) % 7 runs 0, 2, 4, 6, 1, 3, 5 for bars 0 to 6, so the heights are 25, 45,
            // 65, 85, 35, 55 and 75 percent of the body.
            const qreal height = body.height() * (0.25 + 0.1 * ((bar * 37) % 7));
            const qreal width = body.width() / 7;
            painter.drawRoundedRect(QRectF(body.left() + bar * width + 4, body.bottom() - height, width - 8, height), 3, 3);
        }
    }
}

} // namespace

QStringList AppPreviewPictures::getScreenshotsForApp(const QString &appName)
{
    const QString kind = kindFor(appName);
    return {kind + u"-1"_s, kind + u"-2"_s, kind + u"-3"_s};
}

QImage AppPreviewPictures::picture(const QString &pictureName, const QSize &size)
{
    // The name is split at the last dash, so "default-2" gives the kind "default" and the number
    // 2. A dash of -1 (none) or 0 (leading) is refused below, as are "slack-4" and "slack-x".
    const qsizetype dash = pictureName.lastIndexOf(u'-');
    const auto hue = kindHues().constFind(pictureName.left(dash));
    bool numbered = false;
    const int number = pictureName.mid(dash + 1).toInt(&numbered);
    if (dash <= 0 || hue == kindHues().constEnd() || !numbered || number < 1 || number > 3 || size.isEmpty())
        return {};

    // A premultiplied image is filled transparent before painting, so antialiased edges blend
    // correctly.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Picture numbers 1 to 3 become drawing variants 0 to 2.
    drawSketch(painter, size, *hue, number - 1);
    return image;
}
