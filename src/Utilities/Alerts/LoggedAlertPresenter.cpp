/*
 * Logs the title of each alert it gets and answers it as dismissed.
 */
#include "Utilities/Alerts/LoggedAlertPresenter.h"

#include "Foundation/Logging/Logger.h"

#include <QCoreApplication>
#include <QMetaObject>

void LoggedAlertPresenter::present(const AlertRequest &request, AnswerHandler onAnswer)
{
    KLOG_WARNING(UI, QStringLiteral("Alert with no window to show it: ") + request.title);
    // Queued on the application object, so the answer comes from the event loop after present has
    // returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [onAnswer = std::move(onAnswer)] {
            if (onAnswer)
                onAnswer(AlertPresenter::dismissed);
        },
        Qt::QueuedConnection);
}
