/*
 * Wraps an AppIcon in a widget of fixed size that repaints whenever the icon changes and lets
 * mouse events pass through to what lies below.
 */
#include "Features/Apps/Views/AppIconView.h"

#include <QPainter>

AppIconView::AppIconView(const Look &look, QWidget *parent)
    : QWidget(parent)
    , m_icon(new AppIcon(look, this))
{
    setFixedSize(look.side, look.side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_icon, &AppIcon::changed, this, qOverload<>(&QWidget::update));
}

void AppIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_icon->paint(painter, rect(), devicePixelRatioF());
}
