/*
 * Draws each line in one 28-pixel font, one line spacing apart inside a fixed margin, and sizes
 * itself from that same font so the layout leaves room for every line.
 */
#include "PaintedLines.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int margin = 16;
}

PaintedLines::PaintedLines(const QStringList &lines, QWidget *parent)
    : QWidget(parent)
    , m_lines(lines)
{
    setAutoFillBackground(false);
}

QFont PaintedLines::lineFont() const
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    return font;
}

QSize PaintedLines::sizeHint() const
{
    const QFontMetrics metrics(lineFont());
    int width = 0;
    for (const QString &line : m_lines)
        width = qMax(width, metrics.horizontalAdvance(line));
    return {width + 2 * margin, int(m_lines.size()) * metrics.lineSpacing() + 2 * margin};
}

void PaintedLines::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(lineFont());
    const QFontMetrics metrics(painter.font());
    // drawText places text by its baseline, so the first line sits one ascent below the top
    // margin.
    int baseline = margin + metrics.ascent();
    for (const QString &line : m_lines) {
        painter.drawText(margin, baseline, line);
        baseline += metrics.lineSpacing();
    }
}
