/*
 * Redirects the shared Logger's formatted lines into a mutex-guarded list while the capture lives.
 * It sets the requested minimum level on construction; the destructor clears the sink and restores
 * the previous level. Readers split each line at its first " - ", which separates the header
 * (level word, category icon and name, source) from the message.
 */
#include "LogCapture.h"

LogCapture::LogCapture(Logger::Level minLevel)
    : m_previousLevel(Logger::shared().minLogLevel())
{
    Logger::shared().setMinLogLevel(minLevel);
    // Logging may come from any thread, so each append takes the same mutex as lines() and
    // clear().
    Logger::shared().setLineSink([this](const QString &line) {
        QMutexLocker locker(&m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    // The sink is cleared before the level is restored, so nothing is left calling a lambda that
    // holds this capture's `this`.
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

QStringList LogCapture::linesContaining(const QString &text, Logger::Level level) const
{
    // The level's word stands alone before the category, as messages() reads it.
    const QString tag = u' ' + Logger::prefix(level) + u' ';
    QStringList found;
    for (const QString &line : linesContaining(text)) {
        const qsizetype messageAt = line.indexOf(QStringLiteral(" - "));
        if (messageAt >= 0 && QStringView(line).left(messageAt).contains(tag))
            found.append(line);
    }
    return found;
}

QStringList LogCapture::messages(Logger::Level level, Logger::Category category) const
{
    // A line reads "[time] emoji LEVEL icon CATEGORY [file:line] function - message",
    // and nothing before the message holds " - ".
    const QString tag = u' ' + Logger::prefix(level) + u' ' + Logger::icon(category) + u' '
        + Logger::rawValue(category) + QStringLiteral(" [");
    const QString separator = QStringLiteral(" - ");
    QStringList found;
    for (const QString &line : lines()) {
        const qsizetype messageAt = line.indexOf(separator);
        if (messageAt >= 0 && QStringView(line).left(messageAt).contains(tag))
            found.append(line.mid(messageAt + separator.size()));
    }
    return found;
}

int LogCapture::count(Logger::Level level, Logger::Category category, const QString &message) const
{
    // Counts exact equality over messages(), so a message that only contains `message` does not
    // count.
    return int(messages(level, category).count(message));
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_lines.clear();
}
