#include "Foundation/Logging/LoggerSetup.h"

#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"

#include <QRegularExpression>

void configureMacOSLogger()
{
    const QString verbosity = Env::get(QStringLiteral("v"));
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (wholeNumber.match(verbosity).hasMatch()) {
        bool ok = false;
        const int value = verbosity.toInt(&ok);
        if (ok && value >= 0 && value <= 2) {
            Logger::shared().setMinLogLevel(Logger::Level(3 - value));
            return;
        }
    }
    Logger::shared().setMinLogLevel(Logger::Level::Debug);
}

void logTaskOperation(const QString &operation, const std::optional<QString> &taskId,
                      const std::optional<QString> &details)
{
    QString message = QStringLiteral("Task ") + operation;
    if (taskId)
        message += QStringLiteral(" (ID: ") + *taskId + u')';
    if (details)
        message += QStringLiteral(": ") + *details;
    KLOG_INFO(Task, message);
}
