/*
 * Draws named pictograms as vector paths in a 24 by 24 box and turns them into pixmaps or icons. A
 * static table, built on first use, maps each name to a drawer. A drawer strokes with the pen it
 * is given or fills with that pen's color, and filled symbols erase their details with a clearing
 * composition mode. pixmap scales the box to the requested size, draws with an opaque,
 * round-capped pen 2 units wide and then applies the color's alpha to the whole image. icon wraps
 * the name in a SymbolIconEngine, so drawing waits until the icon is shown.
 */
#include "UI/DesignSystem/SymbolIcon.h"

#include "UI/DesignSystem/SymbolIconEngine.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>
#include <functional>

namespace {

// Every pictogram draws into a 24 x 24 box with a pen already set.
using Drawer = std::function<void(QPainter &)>;

// Two strokes form a tick whose lowest corner is at (10, 17.5).
void drawCheckmark(QPainter &p)
{
    QPainterPath path;
    path.moveTo(5, 12.5);
    path.lineTo(10, 17.5);
    path.lineTo(19, 6.5);
    p.drawPath(path);
}

// A closed outline: down the left edge, along the bottom, up the right side, back along y 8.5 to x
// 11.5, then a slope up to the tab's top at y 5.5.
void drawFolder(QPainter &p)
{
    QPainterPath path;
    path.moveTo(3, 7);
    path.lineTo(3, 18.5);
    path.lineTo(21, 18.5);
    path.lineTo(21, 8.5);
    path.lineTo(11.5, 8.5);
    path.lineTo(9.5, 5.5);
    path.lineTo(3, 5.5);
    path.closeSubpath();
    p.drawPath(path);
}

// A page whose top-right corner is cut diagonally with no fold line, plus an upward arrow whose
// three strokes meet at (12.5, 10).
void drawArrowUpDocument(QPainter &p)
{
    QPainterPath page;
    page.moveTo(6, 3);
    page.lineTo(14, 3);
    page.lineTo(19, 8);
    page.lineTo(19, 21);
    page.lineTo(6, 21);
    page.closeSubpath();
    p.drawPath(page);
    p.drawLine(QPointF(12.5, 18), QPointF(12.5, 10));
    p.drawLine(QPointF(9.5, 13), QPointF(12.5, 10));
    p.drawLine(QPointF(15.5, 13), QPointF(12.5, 10));
}

void drawWaveform(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    // Five vertical bars centred on y 12 at x 8, 10, 12, 14 and 16, tallest in the middle: the bar
    // at x 12 runs from y 7 to 17.
    const qreal heights[] = {3, 7, 10, 7, 3};
    for (int i = 0; i < 5; ++i) {
        const qreal x = 8 + i * 2;
        p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
    }
}

void drawWaveformSlash(QPainter &p)
{
    drawWaveform(p);
    // The slash runs from (4, 4) to (20, 20), past the circle of radius 9.5 at both ends.
    p.drawLine(QPointF(4, 4), QPointF(20, 20));
}

void drawVideo(QPainter &p)
{
    // The body is on the left. The lens is an open path whose short side is formed by the body's
    // right edge at x 15.5.
    p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2.5, 2.5);
    QPainterPath lens;
    lens.moveTo(15.5, 10.5);
    lens.lineTo(21.5, 7.5);
    lens.lineTo(21.5, 16.5);
    lens.lineTo(15.5, 13.5);
    p.drawPath(lens);
}

void drawStopCircle(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    // save and restore scope the brush change, so the caller's no-brush state comes back. The
    // square is filled in the pen's color and also outlined by the pen.
    p.save();
    p.setBrush(p.pen().color());
    p.drawRect(QRectF(9, 9, 6, 6));
    p.restore();
}

void drawWindow(QPainter &p)
{
    p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 2.5, 2.5);
    // The divider joins the frame's left and right edges, 4 units below its top.
    p.drawLine(QPointF(2.5, 8.5), QPointF(21.5, 8.5));
}

void drawPower(QPainter &p)
{
    // The arc starts at 120 degrees and sweeps 300 degrees counterclockwise to 60 degrees, leaving
    // a 60-degree gap at the top. The vertical stroke passes through that gap.
    p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);
    p.drawLine(QPointF(12, 3), QPointF(12, 12));
}

// The chat's pictograms are drawn in fractions of the box's side `s`.
constexpr qreal box = 24;

void drawChevron(QPainter &p, qreal s, bool down)
{
    // For down, the ends sit at 0.35 of the side and the tip at 0.65; up swaps them. With s 24 the
    // tip of chevron.down is at (12, 15.6).
    const qreal y0 = down ? 0.35 * s : 0.65 * s;
    const qreal y1 = down ? 0.65 * s : 0.35 * s;
    p.drawPolyline(QPolygonF{{0.2 * s, y0}, {0.5 * s, y1}, {0.8 * s, y0}});
}

void drawChevronLeft(QPainter &p, qreal s)
{
    p.drawPolyline(QPolygonF{{0.62 * s, 0.2 * s}, {0.32 * s, 0.5 * s}, {0.62 * s, 0.8 * s}});
}

void drawPersonPlus(QPainter &p, qreal s)
{
    // A head circle, shoulders drawn as the upper half of an ellipse (0 to 180 degrees), and a
    // plus centred at (0.78 s, 0.46 s).
    p.drawEllipse(QRectF(0.18 * s, 0.14 * s, 0.3 * s, 0.3 * s));
    p.drawArc(QRectF(0.06 * s, 0.52 * s, 0.54 * s, 0.6 * s), 0, 180 * 16);
    p.drawLine(QPointF(0.78 * s, 0.3 * s), QPointF(0.78 * s, 0.62 * s));
    p.drawLine(QPointF(0.62 * s, 0.46 * s), QPointF(0.94 * s, 0.46 * s));
}

void drawBrain(QPainter &p, qreal s)
{
    QPainterPath path;
    path.addEllipse(QRectF(0.12 * s, 0.18 * s, 0.42 * s, 0.64 * s));
    path.addEllipse(QRectF(0.46 * s, 0.18 * s, 0.42 * s, 0.64 * s));
    // simplified merges the two overlapping ellipses into one outline, so their inner edges inside
    // the overlap are not stroked. The middle line then divides the halves.
    p.drawPath(path.simplified());
    p.drawLine(QPointF(0.5 * s, 0.25 * s), QPointF(0.5 * s, 0.78 * s));
    p.drawArc(QRectF(0.24 * s, 0.35 * s, 0.18 * s, 0.18 * s), 90 * 16, 180 * 16);
    p.drawArc(QRectF(0.58 * s, 0.45 * s, 0.18 * s, 0.18 * s), -90 * 16, 180 * 16);
}

void drawCheckCircle(QPainter &p, qreal s)
{
    p.drawEllipse(QRectF(0.1 * s, 0.1 * s, 0.8 * s, 0.8 * s));
    p.drawPolyline(QPolygonF{{0.3 * s, 0.52 * s}, {0.45 * s, 0.66 * s}, {0.7 * s, 0.36 * s}});
}

void drawXCircle(QPainter &p, qreal s)
{
    p.drawEllipse(QRectF(0.1 * s, 0.1 * s, 0.8 * s, 0.8 * s));
    p.drawLine(QPointF(0.36 * s, 0.36 * s), QPointF(0.64 * s, 0.64 * s));
    p.drawLine(QPointF(0.64 * s, 0.36 * s), QPointF(0.36 * s, 0.64 * s));
}

void drawChefHat(QPainter &p, qreal s)
{
    QPainterPath puff;
    puff.addEllipse(QRectF(0.1 * s, 0.2 * s, 0.36 * s, 0.36 * s));
    puff.addEllipse(QRectF(0.32 * s, 0.08 * s, 0.36 * s, 0.36 * s));
    puff.addEllipse(QRectF(0.54 * s, 0.2 * s, 0.36 * s, 0.36 * s));
    puff.addRect(QRectF(0.26 * s, 0.4 * s, 0.48 * s, 0.3 * s));
    // The three puffs and the band are merged into one outline before stroking. The brim below is
    // a separate rectangle, 0.02 s lower.
    p.drawPath(puff.simplified());
    p.drawRect(QRectF(0.26 * s, 0.72 * s, 0.48 * s, 0.16 * s));
}

// The filled document pictograms: a solid shape with its details cut out of
// it, so whatever lies beneath shows through them.
void fill(QPainter &p, const QPainterPath &shape)
{
    // The shape is filled with the pen's color and also outlined by the pen, so it grows by half a
    // pen width on every side. save and restore put the brush back.
    p.save();
    p.setBrush(p.pen().color());
    p.drawPath(shape);
    p.restore();
}

// Runs `draw` with a pen that erases instead of painting.
template<typename Draw>
void cutOut(QPainter &p, qreal width, Draw draw)
{
    // CompositionMode_Clear makes every stroked pixel fully transparent, whatever the pen color.
    // The width is set per call, so cut lines can be thinner or thicker than the 2-unit pen, while
    // the caps and joins stay as the caller set them.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen pen = p.pen();
    pen.setWidthF(width);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    draw();
    p.restore();
}

QPainterPath pageShape()
{
    QPainterPath page;
    // The top edge stops at x 14 and the corner is cut diagonally to (19.5, 8). drawDocumentFill
    // erases the fold along that corner's inner edges.
    page.moveTo(6, 2.5);
    page.lineTo(14, 2.5);
    page.lineTo(19.5, 8);
    page.lineTo(19.5, 21.5);
    page.lineTo(6, 21.5);
    page.closeSubpath();
    return page;
}

void drawDocumentFill(QPainter &p)
{
    fill(p, pageShape());
    // The cut runs down from the top edge and across to the right edge. This separates the corner
    // triangle from the page body with a thin transparent line.
    cutOut(p, 1.4, [&p] { p.drawPolyline(QPolygonF{{14, 2.5}, {14, 8}, {19.5, 8}}); });
}

void drawDocumentTextFill(QPainter &p)
{
    // The text lines are erased from the already filled page. The last line is shorter and ends at
    // x 13.5.
    drawDocumentFill(p);
    cutOut(p, 1.5, [&p] {
        p.drawLine(QPointF(9.5, 12), QPointF(16, 12));
        p.drawLine(QPointF(9.5, 15), QPointF(16, 15));
        p.drawLine(QPointF(9.5, 18), QPointF(13.5, 18));
    });
}

void drawDocumentPlainTextFill(QPainter &p)
{
    drawDocumentFill(p);
    cutOut(p, 1.3, [&p] {
        for (const qreal y : {11.5, 14.5, 17.5})
            p.drawLine(QPointF(9.5, y), QPointF(16, y));
    });
}

void drawArrowUpDocumentFill(QPainter &p)
{
    drawDocumentFill(p);
    cutOut(p, 1.8, [&p] {
        // The shaft and both head strokes meet at (12.75, 10.5) and are erased 1.8 wide.
        p.drawLine(QPointF(12.75, 18.5), QPointF(12.75, 10.5));
        p.drawPolyline(QPolygonF{{9.75, 13.5}, {12.75, 10.5}, {15.75, 13.5}});
    });
}

// One frame is shared by the outline and filled table, so both grids line up. It spans x 3 to 21
// and y 4.5 to 19.5.
const QRectF tableFrame(3, 4.5, 18, 15);

void drawTableGrid(QPainter &p)
{
    // Lines at y 9.5 and 14.5 and at x 9 and 15 split the frame into three rows and three columns.
    for (const qreal y : {9.5, 14.5})
        p.drawLine(QPointF(tableFrame.left(), y), QPointF(tableFrame.right(), y));
    for (const qreal x : {9.0, 15.0})
        p.drawLine(QPointF(x, tableFrame.top()), QPointF(x, tableFrame.bottom()));
}

void drawTableCells(QPainter &p)
{
    QPen pen = p.pen();
    // The frame and grid are stroked at 1.5 instead of the 2-unit pen.
    pen.setWidthF(1.5);
    p.setPen(pen);
    p.drawRoundedRect(tableFrame, 2, 2);
    drawTableGrid(p);
}

void drawTableCellsFill(QPainter &p)
{
    QPainterPath frame;
    frame.addRoundedRect(tableFrame, 2, 2);
    fill(p, frame);
    cutOut(p, 1.3, [&p] { drawTableGrid(p); });
}

void drawPhotoFill(QPainter &p)
{
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2.5, 4.5, 19, 15), 2.5, 2.5);
    fill(p, frame);
    p.save();
    // A pen-less clearing fill: the sun disc and the mountain polygon become holes in the frame.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(8, 9.5), 1.9, 1.9);
    p.drawPolygon(QPolygonF{{5, 17.5}, {10, 12}, {13, 15}, {15.5, 12.5}, {19.5, 17.5}});
    p.restore();
}

void drawCodeBrackets(QPainter &p)
{
    p.drawPolyline(QPolygonF{{7.5, 7}, {2.5, 12}, {7.5, 17}});
    // The slash between the brackets leans from (14, 4.5) down to (10, 19.5).
    p.drawLine(QPointF(14, 4.5), QPointF(10, 19.5));
    p.drawPolyline(QPolygonF{{16.5, 7}, {21.5, 12}, {16.5, 17}});
}

void drawCurlyBraces(QPainter &p)
{
    const auto brace = [](bool left) {
        // x mirrors a coordinate about the vertical centre line at 12, so the right brace is the
        // left one flipped. Each brace's point sits on y 12, at x 4 on the left and x 20 on the
        // right.
        const auto x = [left](qreal at) { return left ? at : 24 - at; };
        QPainterPath path;
        path.moveTo(x(9.5), 3.5);
        path.cubicTo(x(7.5), 3.5, x(7), 4.5, x(7), 7);
        path.lineTo(x(7), 9.5);
        path.cubicTo(x(7), 11, x(6), 12, x(4), 12);
        path.cubicTo(x(6), 12, x(7), 13, x(7), 14.5);
        path.lineTo(x(7), 17);
        path.cubicTo(x(7), 19.5, x(7.5), 20.5, x(9.5), 20.5);
        return path;
    };
    p.drawPath(brace(true));
    p.drawPath(brace(false));
}

QPainterPath discShape()
{
    QPainterPath disc;
    // A disc of radius 10.5 around the centre, shared by the filled check, cross, plus and
    // exclamation circles.
    disc.addEllipse(QPointF(12, 12), 10.5, 10.5);
    return disc;
}

void drawCheckCircleFill(QPainter &p)
{
    fill(p, discShape());
    // The tick is erased 2.2 wide from the disc.
    cutOut(p, 2.2, [&p] { p.drawPolyline(QPolygonF{{7.5, 12.5}, {10.5, 15.5}, {16.5, 8.5}}); });
}

void drawXCircleFill(QPainter &p)
{
    fill(p, discShape());
    cutOut(p, 2.2, [&p] {
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
    });
}

void drawPlusCircleFill(QPainter &p)
{
    fill(p, discShape());
    cutOut(p, 2.2, [&p] {
        p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
    });
}

void drawWarningTriangleFill(QPainter &p)
{
    QPainterPath triangle;
    triangle.moveTo(12, 3);
    triangle.lineTo(21.5, 20);
    triangle.lineTo(2.5, 20);
    triangle.closeSubpath();
    fill(p, triangle);
    // The bar and the dot are cut separately because the dot uses a wider pen. With the round cap
    // set in pixmap, a single point at width 2.6 clears a round spot 2.6 across.
    cutOut(p, 2.2, [&p] { p.drawLine(QPointF(12, 9), QPointF(12, 13.5)); });
    cutOut(p, 2.6, [&p] { p.drawPoint(QPointF(12, 16.8)); });
}

// The mention list's people and default app symbols.
void drawPersonCircleFill(QPainter &p)
{
    // The same disc as discShape, built here directly.
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10.5, 10.5);
    fill(p, disc);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPainterPath figure;
    figure.addEllipse(QPointF(12, 9.5), 3.6, 3.6);
    QPainterPath shoulders;
    shoulders.moveTo(5.5, 19);
    shoulders.cubicTo(7, 14.5, 17, 14.5, 18.5, 19);
    // arcTo first adds a straight line from (18.5, 19) to the arc's start at -45 degrees on the
    // radius-10.5 circle. It then follows the circle's lower edge 90 degrees clockwise, so the
    // erased body ends at the disc's rim.
    shoulders.arcTo(QRectF(1.5, 1.5, 21, 21), -45, -90);
    figure.addPath(shoulders);
    p.fillPath(figure, Qt::black);
    p.restore();
}

void drawEnvelopeFill(QPainter &p)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 5, 20, 14), 2.5, 2.5);
    fill(p, body);
    // The flap's V runs from near the top corners down to (12, 13).
    cutOut(p, 1.4, [&p] { p.drawPolyline(QPolygonF{{3.5, 6.5}, {12, 13}, {20.5, 6.5}}); });
}

void drawCalendar(QPainter &p)
{
    p.drawRoundedRect(QRectF(3, 4.5, 18, 16), 2.5, 2.5);
    QPainterPath band;
    // The band is the rounded top of the frame merged with a plain rectangle from y 7 to 9.5. Its
    // top corners are therefore round and its lower edge square.
    band.addRoundedRect(QRectF(3, 4.5, 18, 5), 2.5, 2.5);
    band.addRect(QRectF(3, 7, 18, 2.5));
    fill(p, band.simplified());
    p.drawLine(QPointF(8, 2.5), QPointF(8, 5.5));
    p.drawLine(QPointF(16, 2.5), QPointF(16, 5.5));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(p.pen().color());
    for (int row = 0; row < 2; ++row) {
        // Two rows of three dots, at x 8, 12 and 16 and y 13 and 17.
        for (int column = 0; column < 3; ++column)
            p.drawEllipse(QPointF(8 + column * 4, 13 + row * 4), 1.1, 1.1);
    }
    p.restore();
}

void drawFolderFill(QPainter &p)
{
    QPainterPath path;
    path.moveTo(2.5, 6);
    path.lineTo(2.5, 19);
    path.lineTo(21.5, 19);
    path.lineTo(21.5, 8);
    path.lineTo(11.5, 8);
    path.lineTo(9.5, 5);
    path.lineTo(2.5, 5);
    path.closeSubpath();
    fill(p, path);
}

void drawMessageFill(QPainter &p)
{
    QPainterPath bubble;
    // The ellipse and the triangular tail, which reaches down to (3.5, 21), are united and filled
    // as one shape, so no seam shows where they overlap.
    bubble.addEllipse(QRectF(2, 3.5, 20, 15));
    QPainterPath tail;
    tail.moveTo(5.5, 15);
    tail.lineTo(3.5, 21);
    tail.lineTo(10, 17.5);
    tail.closeSubpath();
    fill(p, bubble.united(tail));
}

// The task screen's controls.
void drawClockFill(QPainter &p)
{
    QPainterPath face;
    face.addEllipse(QRectF(2.5, 2.5, 19, 19));
    fill(p, face);
    p.save();
    // Clearing with the current pen erases the hands at the full 2-unit width with round caps.
    // Both hands start at the centre.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
    p.drawLine(QPointF(12, 12), QPointF(16, 14));
    p.restore();
}

void drawChecklist(QPainter &p)
{
    // Three rows at y 6, 12 and 18, each a small tick from x 3 to 8 followed by a line from x 11
    // to 21.
    for (const qreal y : {6.0, 12.0, 18.0}) {
        QPainterPath tick;
        tick.moveTo(3, y);
        tick.lineTo(4.8, y + 1.8);
        tick.lineTo(8, y - 1.8);
        p.drawPath(tick);
        p.drawLine(QPointF(11, y), QPointF(21, y));
    }
}

void drawMagnifyingGlass(QPainter &p)
{
    // A lens 13 across centred at (10, 10), with a handle running diagonally out to (20.5, 20.5).
    p.drawEllipse(QRectF(3.5, 3.5, 13, 13));
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
}

void drawSquareStack(QPainter &p)
{
    // The front square sits top right. The back square shows only as an open L with a rounded
    // bottom-left corner.
    p.drawRoundedRect(QRectF(7, 3, 14, 14), 3, 3);
    QPainterPath back;
    back.moveTo(4, 7);
    back.lineTo(4, 18);
    back.quadTo(4, 21, 7, 21);
    back.lineTo(17, 21);
    p.drawPath(back);
}

void drawUturnBackwardCircle(QPainter &p)
{
    p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    QPainterPath arrow;
    arrow.moveTo(15.5, 16);
    arrow.lineTo(15.5, 12.5);
    // The stem rises from (15.5, 16) and curves left into a horizontal run ending at (8, 10),
    // where the two strokes of the head meet it.
    arrow.quadTo(15.5, 10, 13, 10);
    arrow.lineTo(8, 10);
    p.drawPath(arrow);
    QPainterPath head;
    head.moveTo(10.5, 7.5);
    head.lineTo(8, 10);
    head.lineTo(10.5, 12.5);
    p.drawPath(head);
}

void drawMicFill(QPainter &p)
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(8.5, 2.5, 7, 12), 3.5, 3.5);
    // Only the capsule is filled; the cup and the stand below it stay as strokes.
    fill(p, capsule);
    QPainterPath cup;
    cup.moveTo(5.5, 11);
    cup.quadTo(5.5, 18, 12, 18);
    cup.quadTo(18.5, 18, 18.5, 11);
    p.drawPath(cup);
    p.drawLine(QPointF(12, 18), QPointF(12, 21.5));
}

void drawPencil(QPainter &p)
{
    QPainterPath body;
    body.moveTo(15.5, 4.5);
    body.lineTo(19.5, 8.5);
    // A closed outline whose tip is at (3.5, 20.5).
    body.lineTo(8.5, 19.5);
    body.lineTo(3.5, 20.5);
    body.lineTo(4.5, 15.5);
    body.closeSubpath();
    p.drawPath(body);
}

void drawEllipsis(QPainter &p)
{
    QPainterPath dots;
    // Three dots on y 12, 7 units apart, filled together in one path.
    for (const qreal x : {5.0, 12.0, 19.0})
        dots.addEllipse(QPointF(x, 12), 1.8, 1.8);
    fill(p, dots);
}

void drawCpu(QPainter &p)
{
    p.drawRoundedRect(QRectF(5.5, 5.5, 13, 13), 2, 2);
    p.drawRect(QRectF(9.5, 9.5, 5, 5));
    // Three pins per side, at 9, 12 and 15. Each pin is 3 units long and runs from the box edge at
    // 2.5 or 21.5 to the body.
    for (const qreal at : {9.0, 12.0, 15.0}) {
        p.drawLine(QPointF(at, 2.5), QPointF(at, 5.5));
        p.drawLine(QPointF(at, 18.5), QPointF(at, 21.5));
        p.drawLine(QPointF(2.5, at), QPointF(5.5, at));
        p.drawLine(QPointF(18.5, at), QPointF(21.5, at));
    }
}

void drawAppFill(QPainter &p)
{
    QPainterPath tile;
    tile.addRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
    fill(p, tile);
}

// The agent store's statistic cards, permissions and install steps.
QPainterPath starShape(const QPointF &center, qreal outer, qreal inner)
{
    QPainterPath star;
    // Ten points alternate between the outer and inner radius, 36 degrees apart, starting straight
    // up at -90 degrees because y grows downward. Example: the first point of drawStarFill is at
    // (12, 2.8).
    for (int point = 0; point < 10; ++point) {
        const qreal radius = point % 2 == 0 ? outer : inner;
        const qreal angle = qDegreesToRadians(-90.0 + point * 36.0);
        const QPointF at(center.x() + radius * std::cos(angle), center.y() + radius * std::sin(angle));
        if (point == 0)
            star.moveTo(at);
        else
            star.lineTo(at);
    }
    star.closeSubpath();
    return star;
}

void drawStarFill(QPainter &p)
{
    // Outer radius 10 and inner radius 4.3, centred at (12, 12.8).
    fill(p, starShape(QPointF(12, 12.8), 10, 4.3));
}

void drawShieldFill(QPainter &p)
{
    QPainterPath shield;
    shield.moveTo(12, 2.5);
    shield.lineTo(20, 5.5);
    // Two mirrored cubics meet at the bottom point (12, 21.5).
    shield.cubicTo(20, 13, 17, 18.5, 12, 21.5);
    shield.cubicTo(7, 18.5, 4, 13, 4, 5.5);
    shield.closeSubpath();
    fill(p, shield);
}

void drawLink(QPainter &p)
{
    p.save();
    p.translate(12, 12);
    // Rotating -45 degrees about the centre tilts both capsules, which overlap from x -1 to 1 in
    // the rotated frame. save and restore undo the transform.
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-10, -3.5, 11, 7), 3.5, 3.5);
    p.drawRoundedRect(QRectF(-1, -3.5, 11, 7), 3.5, 3.5);
    p.restore();
}

void drawArrowDownInCircle(QPainter &p)
{
    p.drawLine(QPointF(12, 7), QPointF(12, 16.5));
    // Shared by the outline and filled variants. The head meets the shaft's lower end at (12,
    // 16.5).
    p.drawPolyline(QPolygonF{{8, 12.5}, {12, 16.5}, {16, 12.5}});
}

void drawArrowDownCircle(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    drawArrowDownInCircle(p);
}

void drawArrowDownCircleFill(QPainter &p)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10, 10);
    fill(p, disc);
    // The disc has radius 10 rather than discShape's 10.5, and the arrow is erased 2 units wide.
    cutOut(p, 2.0, [&p] { drawArrowDownInCircle(p); });
}

void drawChartBarFill(QPainter &p)
{
    QPainterPath bars;
    // Three bars 4.5 wide share the baseline y 21, with heights 8, 13 and 18.
    bars.addRoundedRect(QRectF(3.5, 13, 4.5, 8), 1, 1);
    bars.addRoundedRect(QRectF(9.75, 8, 4.5, 13), 1, 1);
    bars.addRoundedRect(QRectF(16, 3, 4.5, 18), 1, 1);
    fill(p, bars);
}

void drawBubbleLeftFill(QPainter &p)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2.5, 3.5, 19, 13.5), 5, 5);
    QPainterPath tail;
    tail.moveTo(5.5, 15);
    tail.lineTo(4.5, 21);
    tail.lineTo(11, 16.5);
    tail.closeSubpath();
    // Built like message.fill, but with a rounded-rectangle body; the union is filled as one
    // shape.
    fill(p, bubble.united(tail));
}

void drawBuildings(QPainter &p)
{
    p.drawRect(QRectF(4, 4, 9, 17));
    p.drawRect(QRectF(13, 10, 7, 11));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(p.pen().color());
    for (int row = 0; row < 3; ++row) {
        // Windows: two columns of three on the tall block, then two stacked on the short one.
        p.drawRect(QRectF(6.5, 7 + row * 4, 1.6, 1.6));
        p.drawRect(QRectF(9.5, 7 + row * 4, 1.6, 1.6));
    }
    p.drawRect(QRectF(15.7, 13, 1.6, 1.6));
    p.drawRect(QRectF(15.7, 17, 1.6, 1.6));
    p.restore();
}

// The task views' symbols.
void drawTrash(QPainter &p)
{
    // The lid is a line across at y 6.5, and the handle above it is three strokes. The can is an
    // open path from the lid down to y 20.5, with two inner lines.
    p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
    p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 3.5));
    p.drawLine(QPointF(9.5, 3.5), QPointF(14.5, 3.5));
    p.drawLine(QPointF(14.5, 3.5), QPointF(14.5, 6.5));
    QPainterPath can;
    can.moveTo(6, 6.5);
    can.lineTo(7, 20.5);
    can.lineTo(17, 20.5);
    can.lineTo(18, 6.5);
    p.drawPath(can);
    p.drawLine(QPointF(10.5, 10), QPointF(10.5, 17));
    p.drawLine(QPointF(13.5, 10), QPointF(13.5, 17));
}

void drawPlus(QPainter &p)
{
    p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
    p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
}

void drawNumber(QPainter &p)
{
    // Two slanted uprights crossed by two horizontals.
    p.drawLine(QPointF(10, 4), QPointF(8, 20));
    p.drawLine(QPointF(16, 4), QPointF(14, 20));
    p.drawLine(QPointF(4.5, 9), QPointF(20, 9));
    p.drawLine(QPointF(4, 15), QPointF(19.5, 15));
}

void drawXmark(QPainter &p)
{
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

void drawBirdFill(QPainter &p)
{
    QPainterPath bird;
    // The outline ends where it began, at (3, 17), without closeSubpath; filling closes it anyway.
    bird.moveTo(3, 17);
    bird.cubicTo(6, 18.5, 11, 18.5, 14.5, 15);
    bird.cubicTo(17.5, 12, 18, 9, 18, 7.5);
    bird.lineTo(21, 5.5);
    bird.lineTo(17.5, 5.5);
    bird.cubicTo(16, 3.5, 12.5, 3.8, 12, 7);
    bird.cubicTo(8.5, 7, 6, 5.5, 4.5, 3.5);
    bird.cubicTo(3.5, 7, 5, 9.5, 7.5, 10.5);
    bird.lineTo(5.5, 11);
    bird.cubicTo(6, 12.5, 7.5, 13.5, 9, 13.7);
    bird.cubicTo(7.5, 15.5, 5, 16.5, 3, 17);
    fill(p, bird);
}

void drawSafari(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    QPainterPath needle;
    needle.moveTo(16.5, 7.5);
    // A thin rhombus through the centre, from (16.5, 7.5) to (7.5, 16.5), filled.
    needle.lineTo(13.2, 13.2);
    needle.lineTo(7.5, 16.5);
    needle.lineTo(10.8, 10.8);
    needle.closeSubpath();
    fill(p, needle);
}

void drawChevronRight(QPainter &p)
{
    // Uses the fractions of box like the other chevrons, but always at the full 24 side.
    p.drawPolyline(QPolygonF{{0.38 * box, 0.2 * box}, {0.68 * box, 0.5 * box}, {0.38 * box, 0.8 * box}});
}

// A square open on its right side, with an arrow leaving through the gap.
void drawArrowRightSquare(QPainter &p)
{
    // Starts at the gap's upper end (14, 7), goes round the left side and ends at the gap's lower
    // end (14, 17). The arrow leaves through that gap.
    QPainterPath frame;
    frame.moveTo(14, 7);
    frame.lineTo(14, 4);
    frame.lineTo(4, 4);
    frame.lineTo(4, 20);
    frame.lineTo(14, 20);
    frame.lineTo(14, 17);
    p.drawPath(frame);
    p.drawLine(QPointF(9, 12), QPointF(21, 12));
    p.drawPolyline(QPolygonF{{17.5, 8.5}, {21, 12}, {17.5, 15.5}});
}

// The settings popup's tab symbols.
void drawSliderHorizontal3(QPainter &p)
{
    // Three tracks at y 6, 12 and 18, with knobs at x 15, 8 and 13. Each knob is filled after its
    // track, so it covers the line.
    for (const auto &[y, knob] : {std::pair{6.0, 15.0}, std::pair{12.0, 8.0}, std::pair{18.0, 13.0}}) {
        p.drawLine(QPointF(3, y), QPointF(21, y));
        QPainterPath handle;
        handle.addEllipse(QPointF(knob, y), 2.4, 2.4);
        fill(p, handle);
    }
}

void drawPersonFill(QPainter &p)
{
    QPainterPath figure;
    // The head and the body, whose base is closed by a straight line at y 21, are filled together.
    figure.addEllipse(QPointF(12, 7.5), 4.2, 4.2);
    QPainterPath body;
    body.moveTo(4, 21);
    body.cubicTo(4, 15, 8, 13.5, 12, 13.5);
    body.cubicTo(16, 13.5, 20, 15, 20, 21);
    body.closeSubpath();
    figure.addPath(body);
    fill(p, figure);
}

// A filled disc with a landscape cut out of it: the photo sheet's empty state.
void drawPhotoCircleFill(QPainter &p)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10, 10);
    fill(p, disc);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The same kind of landscape as photo.fill, cut from a disc of radius 10.
    p.drawEllipse(QPointF(9, 9), 1.8, 1.8);
    p.drawPolygon(QPolygonF{{5.5, 16.5}, {10, 11.5}, {13, 14.5}, {15.5, 12}, {18.5, 16.5}});
    p.restore();
}

// The feedback sheet's error line.
void drawExclamationCircleFill(QPainter &p)
{
    fill(p, discShape());
    // Bar and dot are cut separately at 2.2 and 2.6, as in the warning triangle.
    cutOut(p, 2.2, [&p] { p.drawLine(QPointF(12, 6.5), QPointF(12, 13)); });
    cutOut(p, 2.6, [&p] { p.drawPoint(QPointF(12, 17)); });
}

const QHash<QString, Drawer> &drawers()
{
    // Built once, on the first call. Any name missing from the table makes pixmap and icon return
    // empty results. The fraction-based drawers are bound to the 24-unit side through lambdas.
    static const QHash<QString, Drawer> table{
        {QStringLiteral("checkmark"), drawCheckmark},
        {QStringLiteral("trash"), drawTrash},
        {QStringLiteral("plus"), drawPlus},
        {QStringLiteral("number"), drawNumber},
        {QStringLiteral("xmark"), drawXmark},
        {QStringLiteral("bird.fill"), drawBirdFill},
        {QStringLiteral("safari"), drawSafari},
        {QStringLiteral("folder"), drawFolder},
        {QStringLiteral("arrow.up.doc"), drawArrowUpDocument},
        {QStringLiteral("arrow.up.doc.fill"), drawArrowUpDocumentFill},
        {QStringLiteral("doc.fill"), drawDocumentFill},
        {QStringLiteral("doc.text.fill"), drawDocumentTextFill},
        {QStringLiteral("doc.plaintext.fill"), drawDocumentPlainTextFill},
        {QStringLiteral("tablecells"), drawTableCells},
        {QStringLiteral("tablecells.fill"), drawTableCellsFill},
        {QStringLiteral("photo.fill"), drawPhotoFill},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), drawCodeBrackets},
        {QStringLiteral("curlybraces"), drawCurlyBraces},
        {QStringLiteral("checkmark.circle.fill"), drawCheckCircleFill},
        {QStringLiteral("xmark.circle.fill"), drawXCircleFill},
        {QStringLiteral("plus.circle.fill"), drawPlusCircleFill},
        {QStringLiteral("exclamationmark.triangle.fill"), drawWarningTriangleFill},
        {QStringLiteral("waveform.circle"), drawWaveform},
        {QStringLiteral("waveform.circle.slash"), drawWaveformSlash},
        {QStringLiteral("video"), drawVideo},
        {QStringLiteral("stop.circle"), drawStopCircle},
        {QStringLiteral("macwindow"), drawWindow},
        {QStringLiteral("power"), drawPower},
        {QStringLiteral("clock.fill"), drawClockFill},
        {QStringLiteral("checklist"), drawChecklist},
        {QStringLiteral("magnifyingglass"), drawMagnifyingGlass},
        {QStringLiteral("square.stack"), drawSquareStack},
        {QStringLiteral("arrow.uturn.backward.circle"), drawUturnBackwardCircle},
        {QStringLiteral("mic.fill"), drawMicFill},
        {QStringLiteral("pencil"), drawPencil},
        {QStringLiteral("ellipsis"), drawEllipsis},
        {QStringLiteral("chevron.down"), [](QPainter &p) { drawChevron(p, box, true); }},
        {QStringLiteral("chevron.up"), [](QPainter &p) { drawChevron(p, box, false); }},
        {QStringLiteral("chevron.left"), [](QPainter &p) { drawChevronLeft(p, box); }},
        {QStringLiteral("person.badge.plus"), [](QPainter &p) { drawPersonPlus(p, box); }},
        {QStringLiteral("brain"), [](QPainter &p) { drawBrain(p, box); }},
        {QStringLiteral("checkmark.circle"), [](QPainter &p) { drawCheckCircle(p, box); }},
        {QStringLiteral("xmark.circle"), [](QPainter &p) { drawXCircle(p, box); }},
        {QStringLiteral("chef_hat"), [](QPainter &p) { drawChefHat(p, box); }},
        // The mention list's people and default app symbols.
        {QStringLiteral("person.circle.fill"), drawPersonCircleFill},
        {QStringLiteral("envelope.fill"), drawEnvelopeFill},
        {QStringLiteral("calendar"), drawCalendar},
        {QStringLiteral("folder.fill"), drawFolderFill},
        {QStringLiteral("message.fill"), drawMessageFill},
        {QStringLiteral("cpu"), drawCpu},
        {QStringLiteral("app.fill"), drawAppFill},
        // The agent store.
        {QStringLiteral("star.fill"), drawStarFill},
        {QStringLiteral("shield.fill"), drawShieldFill},
        {QStringLiteral("link"), drawLink},
        {QStringLiteral("arrow.down.circle"), drawArrowDownCircle},
        {QStringLiteral("arrow.down.circle.fill"), drawArrowDownCircleFill},
        {QStringLiteral("chart.bar.fill"), drawChartBarFill},
        {QStringLiteral("bubble.left.fill"), drawBubbleLeftFill},
        {QStringLiteral("building.2"), drawBuildings},
        // The settings screen's entries.
        {QStringLiteral("chevron.right"), drawChevronRight},
        {QStringLiteral("arrow.right.square"), drawArrowRightSquare},
        {QStringLiteral("photo.circle.fill"), drawPhotoCircleFill},
        {QStringLiteral("exclamationmark.circle.fill"), drawExclamationCircleFill},
        // The settings popup's tabs.
        {QStringLiteral("slider.horizontal.3"), drawSliderHorizontal3},
        {QStringLiteral("person.fill"), drawPersonFill},
    };
    return table;
}

} // namespace

bool SymbolIcon::isKnown(const QString &name)
{
    // Only looks the name up; nothing is drawn.
    return drawers().contains(name);
}

QPixmap SymbolIcon::pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    const auto drawer = drawers().constFind(name);
    // Unknown names and non-positive sizes give a null pixmap.
    if (drawer == drawers().constEnd() || size <= 0)
        return {};

    // The pixmap is sized in device pixels: size 16 at ratio 2 gives 32 by 32, reported as 16 by
    // 16 logical.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the pixel ratio set, the painter works in logical units, and this scale maps the
    // 24-unit box onto them. Example: at size 16 the factor is about 0.667, so the 2-unit pen is
    // about 1.33 logical pixels.
    painter.scale(size / 24.0, size / 24.0);
    // Drawn opaque and made see-through as a whole, so that strokes that
    // cross or overlap a fill do not show darker seams.
    QColor opaque = color;
    opaque.setAlpha(255);
    QPen pen(opaque, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    (*drawer)(painter);
    // DestinationIn keeps the drawn pixels and multiplies their alpha by the color's alpha.
    // resetTransform lets the size-by-size rectangle cover the whole pixmap. Example: alpha 128
    // makes every drawn pixel about half transparent, overlaps included.
    if (color.alpha() < 255) {
        painter.resetTransform();
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRectF(0, 0, size, size), QColor(0, 0, 0, color.alpha()));
    }
    return pixmap;
}

// Returns a null icon for unknown names or non-positive sizes, as pixmap does.
QIcon SymbolIcon::icon(const QString &name, const QColor &color, int size)
{
    // Drawn when shown, at the size and pixel ratio it is shown at.
    return isKnown(name) && size > 0 ? QIcon(new SymbolIconEngine(name, color, size)) : QIcon();
}
