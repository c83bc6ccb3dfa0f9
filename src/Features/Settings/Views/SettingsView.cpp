#include "Features/Settings/Views/SettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

SettingsView::SettingsView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsView"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("Settings will appear here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.6); font-size: 15px;"));
    layout->addWidget(label);
}
