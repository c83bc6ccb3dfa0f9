/*
 * Places a sparse set of widgets on a two-column grid whose size comes from the full tile count
 * rather than from the widgets it holds. Each held item is paired with a list index in m_indexes.
 * Index i goes to row i / 2, column i % 2, and cellOf, cellRect and indexesBetween all share that
 * mapping. setWidgets replaces the whole set and places it at once, while the setters only
 * invalidate and the next setGeometry places every item. The size hint is cached until
 * invalidation or a new set.
 */
#include "Features/Apps/Views/TileRowsLayout.h"

#include <QWidget>

#include <algorithm>

TileRowsLayout::TileRowsLayout(QWidget *parent)
    : QLayout(parent)
{
}

TileRowsLayout::~TileRowsLayout()
{
    // Deleting the QWidgetItem wrappers leaves the tile widgets themselves to their parent.
    qDeleteAll(m_items);
}

void TileRowsLayout::setTileCount(qsizetype count)
{
    if (m_tileCount == count)
        return;
    m_tileCount = count;
    invalidate();
}

void TileRowsLayout::setRowHeight(int height)
{
    if (m_rowHeight == height)
        return;
    m_rowHeight = height;
    invalidate();
}

void TileRowsLayout::setWidgets(const QList<Placement> &widgets)
{
    qDeleteAll(m_items);
    m_items.clear();
    m_indexes.clear();
    m_items.reserve(widgets.size());
    m_indexes.reserve(widgets.size());
    for (const auto &[index, widget] : widgets) {
        m_items.append(new QWidgetItem(widget));
        m_indexes.append(index);
    }
    // The height follows the list, not the widgets made: only their places
    // change.
    m_cachedHint = QSize();
    // Before any geometry has been given there is nothing to place against, so the first
    // setGeometry does it.
    if (geometry().isValid())
        place(geometry());
}

QPair<int, int> TileRowsLayout::cellOf(const QWidget *widget) const
{
    for (qsizetype item = 0; item < m_items.size(); ++item) {
        if (m_items.at(item)->widget() == widget)
            return {int(m_indexes.at(item) / 2), int(m_indexes.at(item) % 2)};
    }
    return {-1, -1};
}

std::pair<qsizetype, qsizetype> TileRowsLayout::indexesBetween(int top, int bottom) const
{
    // Rounds up: 5 tiles make 3 rows, the last holding one tile.
    const int rows = int((m_tileCount + 1) / 2);
    if (rows == 0 || bottom <= top)
        return {0, 0};
    // The pitch is at least 1, so the division below never divides by zero before a row height is
    // set.
    const int pitch = std::max(1, m_rowHeight + m_rowSpacing);
    const int origin = contentsMargins().top();
    const int firstRow = std::clamp((top - origin) / pitch, 0, rows);
    // Example with 9 tiles (5 rows), pitch 100 and no top margin: the band 150 to 420 gives
    // firstRow 1 and endRow 420 / 100 + 1 = 5. That yields indexes 2 to 9, with the end capped at
    // the tile count.
    const int endRow = std::clamp((bottom - origin) / pitch + 1, 0, rows);
    return {qsizetype(firstRow) * 2, std::min(qsizetype(endRow) * 2, m_tileCount)};
}

void TileRowsLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    // Items added through the plain QLayout interface take the index after the last one, starting
    // at 0.
    m_indexes.append(m_indexes.isEmpty() ? 0 : m_indexes.constLast() + 1);
    invalidate();
}

QLayoutItem *TileRowsLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *TileRowsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    m_indexes.removeAt(index);
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int TileRowsLayout::count() const
{
    return int(m_items.size());
}

void TileRowsLayout::invalidate()
{
    m_cachedHint = QSize();
    QLayout::invalidate();
}

QSize TileRowsLayout::contentSize(bool minimum) const
{
    int columnWidth = 0;
    for (const QLayoutItem *item : m_items)
        columnWidth = std::max(columnWidth, minimum ? item->minimumSize().width() : item->sizeHint().width());
    const int rows = int((m_tileCount + 1) / 2);
    // Spacing only falls between rows: 3 rows of 100 with spacing 10 give 320.
    const int height = rows * m_rowHeight + std::max(0, rows - 1) * m_rowSpacing;
    const QMargins margins = contentsMargins();
    return {2 * columnWidth + m_columnSpacing + margins.left() + margins.right(),
            height + margins.top() + margins.bottom()};
}

QSize TileRowsLayout::sizeHint() const
{
    if (!m_cachedHint.isValid())
        m_cachedHint = contentSize(false);
    return m_cachedHint;
}

QSize TileRowsLayout::minimumSize() const
{
    const QSize hint = sizeHint();
    // Only the width drops to the items' minimums; the height stays that of every row in the list.
    return {contentSize(true).width(), hint.height()};
}

void TileRowsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect);
}

QRect TileRowsLayout::cellRect(qsizetype index, const QRect &area) const
{
    // The spacing comes out before halving, so both columns are equal. For example, 500 wide with
    // spacing 16 gives columns of 242, the right one starting at 258.
    const int columnWidth = std::max(0, (area.width() - m_columnSpacing) / 2);
    const int row = int(index / 2);
    const int column = int(index % 2);
    return {area.left() + column * (columnWidth + m_columnSpacing), area.top() + row * (m_rowHeight + m_rowSpacing),
            columnWidth, m_rowHeight};
}

void TileRowsLayout::place(const QRect &rect)
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    for (qsizetype item = 0; item < m_items.size(); ++item)
        m_items.at(item)->setGeometry(cellRect(m_indexes.at(item), area));
}
