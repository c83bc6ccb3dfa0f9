#include "Features/Onboarding/Views/CachedPushButton.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

CachedPushButton::CachedPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}

void CachedPushButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // A new style sheet changes the look without changing anything the
    // look is compared by.
    if (event->type() == QEvent::StyleChange) {
        m_picture = QPixmap();
        m_look = {};
    }
}

void CachedPushButton::paintEvent(QPaintEvent *)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatioF();
    const Look look{int(option.state),
                    int(option.features),
                    option.text,
                    option.icon.cacheKey(),
                    option.iconSize,
                    size(),
                    option.palette.cacheKey(),
                    font().key(),
                    ratio};
    QPainter painter(this);
    if (!(look == m_look)) {
        // A look painted once may never be painted again (the window's
        // first paint): the picture is made when it is painted a second time.
        m_look = look;
        m_picture = QPixmap();
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        return;
    }
    if (m_picture.isNull()) {
        m_picture = QPixmap(size() * ratio);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter picture(&m_picture);
        style()->drawControl(QStyle::CE_PushButton, &option, &picture, this);
    }
    painter.drawPixmap(0, 0, m_picture);
}
