#include "Foundation/Logging/LoggerSetup.h"

#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"

#include <algorithm>


namespace {

// An optional sign and ASCII digits, nothing else. Checked by hand: this runs
// at start, where compiling a regular expression costs more than the check.
bool isWholeNumber(QStringView text)
{
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.mid(1);
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

void configureMacOSLogger()
{
    const QString verbosity = Env::get(QStringLiteral("v"));
    if (isWholeNumber(verbosity)) {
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
