#pragma once

#include "KestrinShared/Logging/Logger.h"

#include <QMutex>
#include <QStringList>

// Collects the formatted log lines while it lives, in place of standard output.
class LogCapture
{
public:
    explicit LogCapture(Logger::Level minLevel = Logger::Level::Debug);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Lines that contain `text`.
    QStringList linesContaining(const QString &text) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    Logger::Level m_previousLevel;
};
