#pragma once

#include <QLayout>
#include <QList>

// Lays tiles out two to a row, both halves of a row equally wide, in the
// order given. Replacing the whole order costs in proportion to the number
// of tiles (a QGridLayout looks every added widget up among its items).
class TileRowsLayout : public QLayout
{
    Q_OBJECT

public:
    explicit TileRowsLayout(QWidget *parent = nullptr);
    ~TileRowsLayout() override;

    void setColumnSpacing(int spacing) { m_columnSpacing = spacing; }
    void setRowSpacing(int spacing) { m_rowSpacing = spacing; }

    // The widgets to show, in order; they must be children of the layout's
    // widget already.
    void setWidgets(const QList<QWidget *> &widgets);
    // Where the widget sits: row and column, or (-1, -1).
    QPair<int, int> cellOf(const QWidget *widget) const;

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

    QList<QLayoutItem *> m_items;
    int m_columnSpacing = 16;
    int m_rowSpacing = 0;
    mutable QSize m_cachedHint;
};
