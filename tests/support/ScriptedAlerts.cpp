/*
 * Logs each request, then queues its handler on the application object with the answer held when
 * presented, so it runs after present returns.
 */
#include "ScriptedAlerts.h"

#include <QCoreApplication>
#include <QMetaObject>

void ScriptedAlerts::present(const AlertRequest &request, AnswerHandler onAnswer)
{
    shown.append(request);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [answer = m_answer, onAnswer = std::move(onAnswer)] {
            if (onAnswer)
                onAnswer(answer);
        },
        Qt::QueuedConnection);
}
