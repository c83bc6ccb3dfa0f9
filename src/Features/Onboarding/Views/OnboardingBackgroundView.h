#pragma once

#include <QWidget>

// A full-window container that shows its content over the onboarding
// backdrop. Until the onboarding screens bring their artwork, the backdrop
// is a plain dark gradient.
class OnboardingBackgroundView : public QWidget
{
    Q_OBJECT

public:
    // Takes ownership of `content`, which fills the whole area.
    explicit OnboardingBackgroundView(QWidget *content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
