#include "Features/Apps/Views/AppsGridView.h"

#include <QLabel>
#include <QVBoxLayout>

AppsGridView::AppsGridView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AppsGridView"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("The agent store will appear here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.6); font-size: 15px;"));
    layout->addWidget(label);
}
