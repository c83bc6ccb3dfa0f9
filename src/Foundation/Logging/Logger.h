#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SystemLog;

// The program's one log facility. Each accepted message becomes one line on
// standard output and one entry in the system log. Call sites use the
// KLOG_* macros below, which skip building the message when it would be
// dropped by the level anyway.
class Logger
{
public:
    enum class Level { Debug = 0, Info = 1, Warning = 2, Error = 3, Critical = 4 };

    enum class Category {
        Network, Database, UI, Auth, System, API, Task, Chat, Screenshot, Preferences,
        App, Audio, Browser, Command, File, Meeting, Storage, Upload, Attachment, SSE,
        Notification, Permission, Update, Activity, Composio,
    };

    static Logger &shared();

    void debug(const QString &message, Category category, const char *file, const char *function, int line);
    void info(const QString &message, Category category, const char *file, const char *function, int line);
    void warning(const QString &message, Category category, const char *file, const char *function, int line);
    void error(const QString &message, Category category, const char *file, const char *function, int line);
    void critical(const QString &message, Category category, const char *file, const char *function, int line);
    void write(Level level, const QString &message, Category category, const char *file,
               const char *function, int line);

    void setMinLogLevel(Level level) { m_minLogLevel.store(int(level), std::memory_order_relaxed); }
    Level minLogLevel() const { return Level(m_minLogLevel.load(std::memory_order_relaxed)); }
    bool isEnabled(Level level) const { return int(level) >= m_minLogLevel.load(std::memory_order_relaxed); }

    // Longest message, in UTF-8 bytes, that is written whole; longer ones are cut.
    static constexpr qsizetype maxMessageBytes = 4096;

    // `message` as it is written: control characters shown as escapes ("\n",
    // "\x1b"), so one message is always one line, and cut at maxMessageBytes
    // with its full length noted.
    static QString loggableMessage(const QString &message);

    // The standard-output line without its line feed.
    static QString formatLine(const QString &time, Level level, Category category, const char *file,
                              int line, const char *function, const QString &message);

    static QString emoji(Level level);
    static QString prefix(Level level);
    static QString icon(Category category);
    static QString rawValue(Category category);
    static int rawValue(Level level) { return int(level); }
    static std::optional<Level> levelFromRawValue(int rawValue);
    static std::optional<Category> categoryFromRawValue(const QString &rawValue);
    static const QList<Level> &allLevels();
    static const QList<Category> &allCategories();

    // Replaces standard output as the destination of formatted lines (each
    // given without its line feed); an empty function restores standard output.
    using LineSink = std::function<void(const QString &line)>;
    void setLineSink(LineSink sink);
    // Replaces the system log as the destination of entries; an empty
    // function restores the system log.
    using EntrySink = std::function<void(Level level, const QString &entry)>;
    void setSystemLogSink(EntrySink sink);

private:
    Logger();
    ~Logger();

    std::atomic<int> m_minLogLevel;
    std::unique_ptr<SystemLog> m_systemLog;
    LineSink m_sink;
    EntrySink m_systemLogSink;
};

// The call site's file, function and line go with every message.
#define KLOG_AT(level, category, message)                                                          \
    do {                                                                                           \
        Logger &kestrinLogger_ = Logger::shared();                                                 \
        if (kestrinLogger_.isEnabled(level))                                                       \
            kestrinLogger_.write(level, (message), Logger::Category::category, __FILE__, __func__, \
                                 __LINE__);                                                        \
    } while (false)

#define KLOG_DEBUG(category, message) KLOG_AT(Logger::Level::Debug, category, message)
#define KLOG_INFO(category, message) KLOG_AT(Logger::Level::Info, category, message)
#define KLOG_WARNING(category, message) KLOG_AT(Logger::Level::Warning, category, message)
#define KLOG_ERROR(category, message) KLOG_AT(Logger::Level::Error, category, message)
#define KLOG_CRITICAL(category, message) KLOG_AT(Logger::Level::Critical, category, message)
