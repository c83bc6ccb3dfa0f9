#pragma once

#include "Utilities/Alerts/AlertRequest.h"

#include <functional>

// How a service below the screens shows a modal alert: the shell hands in
// one that opens a dialog, tests hand in one that answers as scripted.
class AlertPresenter
{
public:
    // The index of the chosen button, or `dismissed` when the alert was
    // closed without one.
    static constexpr int dismissed = -1;
    using AnswerHandler = std::function<void(int buttonIndex)>;

    virtual ~AlertPresenter();

    // Shows `request` without blocking; `onAnswer` runs once, on the main
    // thread, after the user answered.
    virtual void present(const AlertRequest &request, AnswerHandler onAnswer) = 0;
};
