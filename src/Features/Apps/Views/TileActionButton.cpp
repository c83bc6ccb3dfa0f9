#include "Features/Apps/Views/TileActionButton.h"

#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QPainter>

namespace {

// How white each part of the capsule is.
struct CapsuleShades
{
    double text;
    double fill;
    double stroke;
};

constexpr CapsuleShades getShades{0.6, 0.06, 0.08};
constexpr CapsuleShades removeShades{0.5, 0.04, 0.06};
constexpr qreal capsuleRadius = 13;
constexpr qreal strokeWidth = 0.5;

} // namespace

TileActionButton::TileActionButton(QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("tileActionButton"));
    setFixedSize(60, 26);
    setCursor(Qt::PointingHandCursor);
    // Drawn here rather than through a style sheet of its own: a grid shows
    // a few dozen of these, and each style sheet costs every one of them.
    QFont capsuleFont = font();
    capsuleFont.setPixelSize(12);
    setFont(capsuleFont);
    m_look = Look::remove; // so the first setLook() applies
    setLook(Look::get);
}

void TileActionButton::setLook(Look look)
{
    if (m_look == look)
        return;
    m_look = look;
    switch (look) {
    case Look::get: setText(tr("Get")); break;
    case Look::remove: setText(tr("Remove")); break;
    case Look::busy: setText(QString()); break;
    }
    // Most tiles never wait for the backend: the spinner is made the first
    // time one does.
    if (look == Look::busy && !m_spinner) {
        m_spinner = new ProgressSpinner(0.6, this);
        m_spinner->move((width() - m_spinner->sizeHint().width()) / 2,
                        (height() - m_spinner->sizeHint().height()) / 2);
    }
    if (m_spinner)
        m_spinner->setVisible(look == Look::busy);
    update();
}

void TileActionButton::paintEvent(QPaintEvent *)
{
    if (m_look == Look::busy)
        return; // only the spinner shows
    const CapsuleShades &shades = m_look == Look::get ? getShades : removeShades;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KestrinTheme::withOpacity(Qt::white, shades.stroke), strokeWidth));
    painter.setBrush(KestrinTheme::withOpacity(Qt::white, shades.fill));
    const qreal inset = strokeWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), capsuleRadius, capsuleRadius);
    painter.setPen(KestrinTheme::withOpacity(Qt::white, isEnabled() ? shades.text : shades.text * 0.6));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
