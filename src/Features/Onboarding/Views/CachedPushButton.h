#pragma once

#include <QPixmap>
#include <QPushButton>

// A push button that paints from a picture of itself, drawn anew only when
// its look changes (text, icon, size, font, palette, style, or a state such
// as hovered, pressed or focused). Over the playing video a button is
// repainted with every frame; drawing it through the style each time would
// lay its text out again and again. A look is painted straight the first
// time and put into a picture only when painted again, so that the
// window's first paint costs no more than a plain button's.
class CachedPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CachedPushButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What the picture depends on beyond the style itself.
    struct Look
    {
        int state = 0;
        int features = 0;
        QString text;
        qint64 icon = 0;
        QSize iconSize;
        QSize size;
        qint64 palette = 0;
        QString font;
        qreal ratio = 0;
        bool operator==(const Look &) const = default;
    };

    QPixmap m_picture;
    Look m_look;
};
