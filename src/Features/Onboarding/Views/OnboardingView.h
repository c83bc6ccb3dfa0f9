#pragma once

#include <QWidget>

// Stands in for the onboarding flow until the onboarding screens are built.
class OnboardingView : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingView(QWidget *parent = nullptr);
};
