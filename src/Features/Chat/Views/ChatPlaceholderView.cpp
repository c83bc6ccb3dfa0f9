/*
 * A centred, wrapping, dimmed label with fixed text, filling its own vertical layout.
 */
#include "Features/Chat/Views/ChatPlaceholderView.h"

#include <QLabel>
#include <QVBoxLayout>

ChatPlaceholderView::ChatPlaceholderView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatPlaceholderView"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("The chat will appear here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.6); font-size: 15px;"));
    layout->addWidget(label);
}
