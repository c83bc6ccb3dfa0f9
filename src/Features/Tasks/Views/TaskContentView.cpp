/*
 * Lays out and fills the text block of a task row from a TaskItem: a sparkle label, a wrapping
 * title and a one-line description. The static predicates decide what shows, and setTask applies
 * them and keeps the uncut description. resizeEvent cuts that description again to the block's
 * current width each time the block resizes.
 */
#include "Features/Tasks/Views/TaskContentView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TaskContentView::TaskContentView(const TaskItem &task, QWidget *parent)
    : QWidget(parent)
    , m_sparkle(new QLabel(u"✨"_s, this))
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    m_sparkle->setStyleSheet(u"font-size: 12px;"_s);
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(u"color: white; font-size: 14px; font-weight: 500;"_s);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleRow->addWidget(m_sparkle, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_title, 1, Qt::AlignVCenter);
    column->addLayout(titleRow);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setStyleSheet(u"color: gray; font-size: 12px;"_s);
    // Ignored horizontally, so a long description never widens the row; resizeEvent cuts it to fit
    // instead.
    m_description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_description);
    column->addStretch(1);
    // Clicks and hover pass through to whatever lies beneath, so the block never takes them from
    // its row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTask(task);
}

QString TaskContentView::titleText(const TaskItem &task)
{
    return task.title() ? *task.title() : u"Untitled Task"_s;
}

bool TaskContentView::showsSparkle(const TaskItem &task)
{
    // Only the exact source "proactive" earns the sparkle. A missing source gets none.
    return task.source() && *task.source() == u"proactive"_s;
}

bool TaskContentView::showsDescription(const TaskItem &task)
{
    // An empty description counts as none, hiding the label.
    return task.description() && !task.description()->isEmpty();
}

void TaskContentView::setTask(const TaskItem &task)
{
    m_sparkle->setVisible(showsSparkle(task));
    m_title->setText(titleText(task));
    // The uncut text is kept here because the label's text is replaced on every resize; later cuts
    // and the tool tip start from this copy.
    m_fullDescription = showsDescription(task) ? *task.description() : QString();
    m_description->setVisible(showsDescription(task));
    // Shown uncut, possibly over several lines, until the first resize cuts it.
    m_description->setText(m_fullDescription);
    m_description->setToolTip(m_fullDescription);
    updateGeometry();
}

void TaskContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // One line only: cut the description to the width it has.
    if (!m_fullDescription.isEmpty()) {
        // Only the first line is kept. For "Buy milk\nand eggs" the label gets "Buy milk", ended
        // with "…" if it is wider than the block; a zero or negative width leaves just the
        // ellipsis or nothing.
        const QString firstLine = m_fullDescription.section(u'\n', 0, 0);
        m_description->setText(
            m_description->fontMetrics().elidedText(firstLine, Qt::ElideRight, qMax(0, width())));
    }
}
