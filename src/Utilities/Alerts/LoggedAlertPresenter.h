#pragma once

#include "Utilities/Alerts/AlertPresenter.h"

// Where no window can show an alert: logs its title and answers `dismissed`
// from the event loop.
class LoggedAlertPresenter : public AlertPresenter
{
public:
    void present(const AlertRequest &request, AnswerHandler onAnswer) override;
};
