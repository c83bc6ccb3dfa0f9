#pragma once

#include <QProxyStyle>

// The program's widget style: Fusion, which follows the palette faithfully on
// every desktop. Tooltips are the program's own: its tooltip colours with a
// faint rose border and room around the text (drawn here rather than by a
// style sheet, which Qt gives a tooltip from the widget it is for). The
// overflow arrows of menu and tool bars differ only in how they are made:
// from Qt's own PNG files, read when first drawn. Fusion's icons read them
// through QIcon's file engine, which first asks every image plugin about a
// file, so that merely making the window's menu bar loaded them all.
class KestrinStyle : public QProxyStyle
{
    Q_OBJECT

public:
    KestrinStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};
