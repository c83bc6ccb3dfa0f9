#pragma once

#include "UI/DesignSystem/VisualEffectView.h"

// The full-window backdrop: the dark see-through surface, a grey wash that
// darkens it and a hairline along its edge. It fills all the space it gets.
class TranslucentBackground : public VisualEffectView
{
    Q_OBJECT

public:
    explicit TranslucentBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
