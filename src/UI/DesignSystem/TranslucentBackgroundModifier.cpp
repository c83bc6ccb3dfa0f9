/*
 * Wraps content in a margin-free grid on a new backdrop; adding it to the layout reparents content
 * to the backdrop, and the backdrop's expanding size policy lets it fill its container.
 */
#include "UI/DesignSystem/TranslucentBackgroundModifier.h"

#include "UI/DesignSystem/TranslucentBackground.h"

#include <QGridLayout>

TranslucentBackground *TranslucentBackgroundModifier::apply(QWidget *content, QWidget *parent)
{
    auto *backdrop = new TranslucentBackground(parent);
    auto *layout = new QGridLayout(backdrop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, 0, Qt::AlignCenter);
    return backdrop;
}
