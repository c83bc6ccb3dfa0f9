/*
 * Shows the tab name on the left and the task count on the right of a stretched row. Every setter
 * stores its value and reruns refresh, which rewrites both labels and shows or hides the widget by
 * the tab name.
 */
#include "Features/Tasks/Views/SectionHeaderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

SectionHeaderView::SectionHeaderView(const QString &selectedTab, int taskCount, const QColor &darkBackground,
                                     QWidget *parent)
    : QWidget(parent)
    , m_selectedTab(selectedTab)
    , m_taskCount(taskCount)
    , m_darkBackground(darkBackground)
    , m_title(new QLabel(this))
    , m_count(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 8);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(u"color: white; font-size: 16px; font-weight: 500; padding: 8px 16px 0px 16px;"_s);
    m_count->setStyleSheet(u"color: gray; font-size: 12px; padding: 8px 16px 0px 16px;"_s);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    // Running refresh here hides an "All" header before it is ever shown.
    refresh();
}

QString SectionHeaderView::countText(int taskCount)
{
    return tr("%1 tasks").arg(taskCount);
}

bool SectionHeaderView::drawsHeader(const QString &selectedTab)
{
    return selectedTab != u"All"_s;
}

void SectionHeaderView::setSelectedTab(const QString &selectedTab)
{
    m_selectedTab = selectedTab;
    refresh();
}

void SectionHeaderView::setTaskCount(int taskCount)
{
    m_taskCount = taskCount;
    refresh();
}

void SectionHeaderView::refresh()
{
    m_title->setText(m_selectedTab);
    m_count->setText(countText(m_taskCount));
    // "All" takes no room at all; the host keeps the widget in its layout.
    if (!drawsHeader(m_selectedTab))
        hide();
    else if (parentWidget())
        show();
}

void SectionHeaderView::paintEvent(QPaintEvent *)
{
    // The default, fully transparent colour paints nothing, so the host's background shows
    // through.
    if (m_darkBackground.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_darkBackground);
}
