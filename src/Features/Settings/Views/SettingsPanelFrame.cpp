#include "Features/Settings/Views/SettingsPanelFrame.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QScrollArea>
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
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"settingsPanelScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The panel's controls take the keyboard, not the area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroll->setWidget(panel);
    // After setWidget, which turns the fill on: the frame's rounded fill shows.
    panel->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 84));
    setGraphicsEffect(shadow);
}

QSize SettingsPanelFrame::sizeHint() const
{
    // As large as allowed; the overlay makes it smaller where it has less room.
    return maximumSize();
}

void SettingsPanelFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 30, 32));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}
