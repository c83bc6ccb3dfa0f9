#pragma once

#include <QColor>
#include <QIconEngine>
#include <QPixmap>
#include <QString>

// A pictogram icon drawn at the size it is asked for, when it is first
// asked: menus make many icons at start and show few of them.
class SymbolIconEngine : public QIconEngine
{
public:
    // `name` must be a known pictogram; `size` is its logical size.
    SymbolIconEngine(const QString &name, const QColor &color, int size);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine *clone() const override;

private:
    QString m_name;
    QColor m_color;
    int m_size;
    // The last one drawn: menus repaint the same size over and over.
    QPixmap m_drawn;
    QIcon::Mode m_drawnMode = QIcon::Normal;
};
