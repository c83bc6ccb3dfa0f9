#pragma once

#include <QProxyStyle>

// The program's widget style: the base style without its own focus frames
// on controls, since the focus ring marks the focused control for all of
// them (two marks on one button read as two states). Item views keep their
// frame: it marks the current row within the list.
class RingFocusStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Takes ownership of `base`.
    explicit RingFocusStyle(QStyle *base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
