#pragma once

#include <QWidget>

// One numbered step of the browser extension's install guide: the number in
// a circle, a title, one line of explanation and the step's own controls.
class InstallStepView : public QWidget
{
    Q_OBJECT

public:
    // `content` becomes a child of the step; may be null.
    InstallStepView(const QString &number, const QString &title, const QString &description, QWidget *content,
                    QWidget *parent = nullptr);
};
