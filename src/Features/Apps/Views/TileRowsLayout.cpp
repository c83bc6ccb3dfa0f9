#include "Features/Apps/Views/TileRowsLayout.h"

#include <QWidget>

#include <algorithm>

TileRowsLayout::TileRowsLayout(QWidget *parent)
    : QLayout(parent)
{
}

TileRowsLayout::~TileRowsLayout()
{
    qDeleteAll(m_items);
}

void TileRowsLayout::setWidgets(const QList<QWidget *> &widgets)
{
    qDeleteAll(m_items);
    m_items.clear();
    m_items.reserve(widgets.size());
    for (QWidget *widget : widgets)
        m_items.append(new QWidgetItem(widget));
    invalidate();
}

QPair<int, int> TileRowsLayout::cellOf(const QWidget *widget) const
{
    for (qsizetype index = 0; index < m_items.size(); ++index) {
        if (m_items.at(index)->widget() == widget)
            return {int(index / 2), int(index % 2)};
    }
    return {-1, -1};
}

void TileRowsLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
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
    int height = 0;
    for (qsizetype index = 0; index < m_items.size(); index += 2) {
        int rowHeight = 0;
        for (qsizetype cell = index; cell < std::min(index + 2, m_items.size()); ++cell) {
            const QSize size = minimum ? m_items.at(cell)->minimumSize() : m_items.at(cell)->sizeHint();
            rowHeight = std::max(rowHeight, size.height());
            columnWidth = std::max(columnWidth, size.width());
        }
        height += rowHeight + (index > 0 ? m_rowSpacing : 0);
    }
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
    return {contentSize(true).width(), hint.height()};
}

void TileRowsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columnWidth = std::max(0, (area.width() - m_columnSpacing) / 2);
    int top = area.top();
    for (qsizetype index = 0; index < m_items.size(); index += 2) {
        const qsizetype end = std::min(index + 2, m_items.size());
        int rowHeight = 0;
        for (qsizetype cell = index; cell < end; ++cell)
            rowHeight = std::max(rowHeight, m_items.at(cell)->sizeHint().height());
        for (qsizetype cell = index; cell < end; ++cell) {
            const int left = area.left() + int(cell - index) * (columnWidth + m_columnSpacing);
            m_items.at(cell)->setGeometry(QRect(left, top, columnWidth, rowHeight));
        }
        top += rowHeight + m_rowSpacing;
    }
}
