#pragma once

#include "Utilities/Alerts/AlertPresenter.h"

#include <QPointer>

class QWidget;

// The shell hands it to the services that ask the user (the recorders'
// permission alerts). Shows each alert as an application-modal message box,
// opened without a nested event loop so nothing else on the GUI thread waits
// for the answer; Escape answers with the last button.
class DialogAlertPresenter : public AlertPresenter
{
public:
    // Alerts are centred on `parent` when it is given and still alive.
    explicit DialogAlertPresenter(QWidget *parent = nullptr);

    // For a presenter handed out before the window it centres on was made.
    void setParentWindow(QWidget *parent) { m_parent = parent; }

    void present(const AlertRequest &request, AnswerHandler onAnswer) override;

private:
    QPointer<QWidget> m_parent;
};
