/*
 * Repaints on every theme change, drawing the base surface first and then a grey wash and a
 * hairline over it.
 */
#include "UI/DesignSystem/TranslucentBackground.h"

#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/ThemeManager.h"

#include <QPainter>

TranslucentBackground::TranslucentBackground(QWidget *parent)
    : VisualEffectView(Material::hudWindow, BlendingMode::behindWindow, parent)
{
    connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void TranslucentBackground::paintEvent(QPaintEvent *event)
{
    VisualEffectView::paintEvent(event);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), KestrinTheme::materialThick());
    QColor hairline(Qt::white);
    hairline.setAlphaF(0.08f);
    painter.setPen(QPen(hairline, 0.5));
    painter.setBrush(Qt::NoBrush);
    // A 0.5 px pen inset by 0.25 px keeps the whole stroke inside the widget's edge.
    painter.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
}
