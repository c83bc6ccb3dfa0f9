#pragma once

#include "Utilities/Alerts/AlertPresenter.h"

#include <QList>

// Answers every alert with a set button, from the event loop, and keeps
// what was asked so a test can read titles, texts and buttons.
class ScriptedAlerts : public AlertPresenter
{
public:
    explicit ScriptedAlerts(int answer = AlertPresenter::dismissed)
        : m_answer(answer)
    {
    }

    void answerWith(int buttonIndex) { m_answer = buttonIndex; }
    void present(const AlertRequest &request, AnswerHandler onAnswer) override;

    QList<AlertRequest> shown;

private:
    int m_answer;
};
