#include "Features/Apps/Views/TileActionButton.h"

#include "UI/DesignSystem/ProgressSpinner.h"


namespace {

QString capsuleStyle(double textOpacity, double fillOpacity, double strokeOpacity)
{
    return QStringLiteral("QPushButton { color: rgba(255,255,255,%1); background: rgba(255,255,255,%2);"
                          " border: 0.5px solid rgba(255,255,255,%3); border-radius: 13px; font-size: 12px; }"
                          "QPushButton:disabled { color: rgba(255,255,255,%4); }")
        .arg(textOpacity)
        .arg(fillOpacity)
        .arg(strokeOpacity)
        .arg(textOpacity * 0.6);
}

} // namespace

TileActionButton::TileActionButton(QWidget *parent)
    : QPushButton(parent)
    , m_spinner(new ProgressSpinner(0.6, this))
{
    setObjectName(QStringLiteral("tileActionButton"));
    setFixedSize(60, 26);
    setCursor(Qt::PointingHandCursor);
    m_spinner->move((width() - m_spinner->sizeHint().width()) / 2, (height() - m_spinner->sizeHint().height()) / 2);
    m_spinner->hide();
    m_look = Look::remove; // so the first setLook() applies
    setLook(Look::get);
}

void TileActionButton::setLook(Look look)
{
    if (m_look == look)
        return;
    m_look = look;
    switch (look) {
    case Look::get:
        setText(tr("Get"));
        setStyleSheet(capsuleStyle(0.6, 0.06, 0.08));
        break;
    case Look::remove:
        setText(tr("Remove"));
        setStyleSheet(capsuleStyle(0.5, 0.04, 0.06));
        break;
    case Look::busy:
        setText(QString());
        setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        break;
    }
    m_spinner->setVisible(look == Look::busy);
}
