#pragma once

#include <QString>

#include <optional>

// Sets the minimum log level from the setting "v": 0 error, 1 warning,
// 2 info; anything else, or nothing, debug. Called first thing at start-up.
void configureMacOSLogger();

// Writes "Task <operation> (ID: <taskId>): <details>" at info level,
// leaving out the parts that are not given.
void logTaskOperation(const QString &operation, const std::optional<QString> &taskId = std::nullopt,
                      const std::optional<QString> &details = std::nullopt);
