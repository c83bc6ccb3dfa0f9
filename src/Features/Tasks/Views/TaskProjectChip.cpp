/*
 * A flat push button that shows a project as its own laid-out content: a "#" label and an eliding
 * name label sit in a horizontal layout inside it. Both labels let mouse events through, so press
 * and hover reach the button, and the size hints come from that layout.
 */
#include "Features/Tasks/Views/TaskProjectChip.h"

#include "UI/DesignSystem/DisplayText.h"
#include "UI/DesignSystem/ElidingLabel.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

TaskProjectChip::TaskProjectChip(QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(u"TaskProjectChip"_s);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setStyleSheet(u"QPushButton { border: none; background: transparent; padding: 4px 8px; color: palette(mid);"
                  " font-size: 12px; text-align: center; }"
                  "QPushButton:hover { background: rgba(255, 255, 255, 0.05); border-radius: 6px; }"_s);
    // The "#" ignores the mouse so a press on it lands on the chip.
    auto *hash = new QLabel(u"#"_s, this);
    hash->setAttribute(Qt::WA_TransparentForMouseEvents);
    hash->setStyleSheet(u"color: rgb(153,128,102); font-weight: 500; font-size: 12px;"_s);
    m_name = new ElidingLabel(QString(), this);
    m_name->setObjectName(u"TaskProjectChipLabel"_s);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_name->setStyleSheet(u"color: rgba(235,235,245,0.6); font-size: 12px;"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addWidget(hash);
    // Stretch 1 gives the name all the spare width, so the name is the part that elides when the
    // chip is narrowed.
    row->addWidget(m_name, 1);
}

void TaskProjectChip::setProjectName(const QString &name)
{
    m_name->setFullText(name);
    // The label lets the pointer through: the chip carries the whole name.
    const QString shown = DisplayText::bounded(name);
    setToolTip(shown);
    setAccessibleName(shown);
}

QSize TaskProjectChip::sizeHint() const
{
    return layout()->sizeHint();
}

QSize TaskProjectChip::minimumSizeHint() const
{
    // The minimum is the layout's minimum, so the chip can shrink as far as the "#", the eliding
    // name and the 8/4 margins allow.
    return layout()->minimumSize();
}
