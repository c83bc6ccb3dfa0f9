#pragma once

#include "Foundation/Logging/Logger.h"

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
    // Lines written at `level` that contain `text`.
    QStringList linesContaining(const QString &text, Logger::Level level) const;
    // The messages written at `level` in `category`, in order, each without
    // the line's time, source and function.
    QStringList messages(Logger::Level level, Logger::Category category) const;
    // How many messages written at `level` in `category` are exactly `message`.
    int count(Logger::Level level, Logger::Category category, const QString &message) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    Logger::Level m_previousLevel;
};
