#include "LogCapture.h"

LogCapture::LogCapture(Logger::Level minLevel)
    : m_previousLevel(Logger::shared().minLogLevel())
{
    Logger::shared().setMinLogLevel(minLevel);
    Logger::shared().setLineSink([this](const QString &line) {
        QMutexLocker locker(&m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    Logger::shared().setLineSink({});
    Logger::shared().setMinLogLevel(m_previousLevel);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&m_mutex);
    return m_lines;
}

QStringList LogCapture::linesContaining(const QString &text) const
{
    QMutexLocker locker(&m_mutex);
    return m_lines.filter(text);
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_lines.clear();
}
