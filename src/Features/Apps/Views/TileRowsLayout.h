#pragma once

#include <QLayout>
#include <QList>

#include <utility>

// Lays tiles out two to a row, both halves of a row equally wide, rows of
// one height. The layout is as tall as all the tiles of the list, but holds
// widgets only for some of them, each at its index in the list: the grid
// makes tiles for the rows on screen and lets the others be.
class TileRowsLayout : public QLayout
{
    Q_OBJECT

public:
    explicit TileRowsLayout(QWidget *parent = nullptr);
    ~TileRowsLayout() override;

    void setColumnSpacing(int spacing) { m_columnSpacing = spacing; }
    void setRowSpacing(int spacing) { m_rowSpacing = spacing; }
    // How many tiles the list has in all, and the height of each row.
    void setTileCount(qsizetype count);
    void setRowHeight(int height);
    qsizetype tileCount() const { return m_tileCount; }
    int rowHeight() const { return m_rowHeight; }
    // A row's height with the spacing under it.
    int rowPitch() const { return m_rowHeight + m_rowSpacing; }

    // The widgets to show, each with its index in the list, in that order;
    // they must be children of the layout's widget already. Placed at once.
    using Placement = std::pair<qsizetype, QWidget *>;
    void setWidgets(const QList<Placement> &widgets);
    // Where the widget sits: row and column, or (-1, -1).
    QPair<int, int> cellOf(const QWidget *widget) const;
    // The indexes, [first, end), of the tiles whose rows meet the band from
    // `top` to `bottom` of the layout's widget.
    std::pair<qsizetype, qsizetype> indexesBetween(int top, int bottom) const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    QSize contentSize(bool minimum) const;
    QRect cellRect(qsizetype index, const QRect &area) const;
    void place(const QRect &rect);

    QList<QLayoutItem *> m_items;
    QList<qsizetype> m_indexes; // of each item
    qsizetype m_tileCount = 0;
    int m_rowHeight = 0;
    int m_columnSpacing = 16;
    int m_rowSpacing = 0;
    mutable QSize m_cachedHint;
};
