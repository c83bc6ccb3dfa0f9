#include "Features/Onboarding/Views/OnboardingBackgroundView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

OnboardingBackgroundView::OnboardingBackgroundView(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OnboardingBackgroundView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

void OnboardingBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0.0, QColor(28, 22, 26));
    gradient.setColorAt(1.0, QColor(12, 12, 14));
    painter.fillRect(rect(), gradient);
}
