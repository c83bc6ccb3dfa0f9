#include "Features/Tasks/Views/TaskView.h"

#include <QLabel>
#include <QVBoxLayout>

TaskView::TaskView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TaskView"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("Your tasks will appear here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.6); font-size: 15px;"));
    layout->addWidget(label);
}
