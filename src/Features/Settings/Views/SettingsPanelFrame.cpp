#include "Features/Settings/Views/SettingsPanelFrame.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal cornerRadius = 20;

} // namespace

SettingsPanelFrame::SettingsPanelFrame(QWidget *panel, QSize maximum, QWidget *parent)
    : QWidget(parent)
    , m_panel(panel)
{
    setObjectName(u"settingsPanelFrame"_s);
    setMaximumSize(maximum);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 84));
    setGraphicsEffect(shadow);
}

QSize SettingsPanelFrame::sizeHint() const
{
    // As large as allowed, never smaller than the panel needs.
    return maximumSize().expandedTo(m_panel->minimumSizeHint()).boundedTo(maximumSize());
}

void SettingsPanelFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 30, 32));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}
