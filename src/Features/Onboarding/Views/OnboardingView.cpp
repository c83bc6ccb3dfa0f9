#include "Features/Onboarding/Views/OnboardingView.h"

#include <QLabel>
#include <QVBoxLayout>

OnboardingView::OnboardingView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OnboardingView"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("Onboarding will appear here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.6); font-size: 15px;"));
    layout->addWidget(label);
}
