/*
 * Formats each accepted message once and sends it to two places: a line on standard output (or the
 * line sink) and an entry in the system log (or the entry sink). write() drops messages below the
 * minimum level or matching noise patterns, escapes control characters and caps the length through
 * loggableMessage, then builds the line with formatLine from the level and category tables. One
 * process-wide mutex serializes standard output and guards both sink functions, and the setters
 * take the same mutex.
 */
#include "Foundation/Logging/Logger.h"

#include "Foundation/System/Bundle.h"
#include "Foundation/System/SystemLog.h"

#include <QTime>

#include <cstdio>
#include <mutex>

namespace {

// Used as the system-log subsystem when the main bundle has no identifier.
constexpr auto kSharedModuleLabel = "app.kestrin.KestrinShared";

// Shared by write() and both sink setters, so a sink is never swapped while a line is being
// written.
std::mutex &outputMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Warning goes out at the system log's Default type; the return after the switch covers a value
// outside the enum.
SystemLog::Type systemLogType(Logger::Level level)
{
    switch (level) {
    case Logger::Level::Debug: return SystemLog::Type::Debug;
    case Logger::Level::Info: return SystemLog::Type::Info;
    case Logger::Level::Warning: return SystemLog::Type::Default;
    case Logger::Level::Error: return SystemLog::Type::Error;
    case Logger::Level::Critical: return SystemLog::Type::Fault;
    }
    return SystemLog::Type::Default;
}

bool isFilteredOut(const QString &message)
{
    // Noise from the system's temporary folders and screen-capture helpers.
    return message.contains(QLatin1StringView("TemporaryItems"))
        || message.contains(QLatin1StringView("screencaptureui"))
        || message.contains(QLatin1StringView("/var/folders"));
}

// Characters that would end the line or steer a terminal: C0, DEL, C1 and
// the Unicode line and paragraph separators; and the bidirectional
// embeddings, overrides and isolates, which can make a line read in an order
// other than the one it was written in.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069);
}

QString escaped(char16_t c)
{
    switch (c) {
    case u'\n': return QStringLiteral("\\n");
    case u'\r': return QStringLiteral("\\r");
    case u'\t': return QStringLiteral("\\t");
    default: break;
    }
    if (c <= 0xff)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

// Bytes the UTF-8 form of text[i] takes (a surrogate pair counts once, at its
// first half; a lone surrogate becomes U+FFFD).
qsizetype utf8Size(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return 4;
    // Counting the low half as 0 means the high half's 4 decides alone whether the pair fits, so
    // loggableMessage either takes both halves or stops before the pair.
    if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode()))
        return 0;
    // Everything else from U+0800 up, lone surrogates included, takes 3 bytes.
    return 3;
}

// Keeps only the text after the last '/', so the line shows a bare file name; a path without a
// slash comes back whole.
const char *lastPathComponent(const char *path)
{
    const char *last = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/')
            last = p + 1;
    }
    return last;
}

struct CategoryInfo
{
    const char *raw;
    const char16_t *icon;
};

// Indexed by Category's integer value, so the entries must keep the enum's order and count (25
// each); icon() and rawValue() index it without a bounds check.
constexpr CategoryInfo kCategories[] = {
    {"NETWORK", u"📡"},   {"DATABASE", u"🗃️"}, {"UI", u"🖥️"},         {"AUTH", u"🔐"},
    {"SYSTEM", u"⚙️"},    {"API", u"🔌"},      {"TASK", u"📝"},        {"CHAT", u"💬"},
    {"SCREENSHOT", u"📸"}, {"PREFERENCES", u"⚙️"}, {"APP", u"📱"},    {"AUDIO", u"🎙️"},
    {"BROWSER", u"🌐"},   {"COMMAND", u"⚡"},  {"FILE", u"📁"},        {"MEETING", u"🎥"},
    {"STORAGE", u"💾"},   {"UPLOAD", u"⬆️"},   {"ATTACHMENT", u"📎"},  {"SSE", u"📡"},
    {"NOTIFICATION", u"🔔"}, {"PERMISSION", u"🔒"}, {"UPDATE", u"🔄"}, {"ACTIVITY", u"📊"},
    {"COMPOSIO", u"🔗"},
};

} // namespace

// Starts at Info until something sets the level; the system-log subsystem is the bundle identifier
// when there is one.
Logger::Logger()
    : m_minLogLevel(int(Level::Info))
{
    QString subsystem = Bundle::main().bundleIdentifier();
    if (subsystem.isEmpty())
        subsystem = QString::fromLatin1(kSharedModuleLabel);
    m_systemLog = std::make_unique<SystemLog>(subsystem, QStringLiteral("General"));
}

Logger::~Logger() = default;

Logger &Logger::shared()
{
    // Never destroyed: log calls may come from threads still running at exit.
    static Logger *instance = new Logger;
    return *instance;
}

void Logger::debug(const QString &message, Category category, const char *file, const char *function, int line)
{
    write(Level::Debug, message, category, file, function, line);
}

void Logger::info(const QString &message, Category category, const char *file, const char *function, int line)
{
    write(Level::Info, message, category, file, function, line);
}

void Logger::warning(const QString &message, Category category, const char *file, const char *function, int line)
{
    write(Level::Warning, message, category, file, function, line);
}

void Logger::error(const QString &message, Category category, const char *file, const char *function, int line)
{
    write(Level::Error, message, category, file, function, line);
}

void Logger::critical(const QString &message, Category category, const char *file, const char *function, int line)
{
    write(Level::Critical, message, category, file, function, line);
}

void Logger::write(Level level, const QString &message, Category category, const char *file,
                   const char *function, int line)
{
    // Checked again here because write() is public and can be called without going through the
    // macros.
    if (!isEnabled(level) || isFilteredOut(message))
        return;

    const QString entry = loggableMessage(message);
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    const QString text = formatLine(time, level, category, file, line, function, entry);
    // The entry sink is copied under the lock and called after the lock is released, so a sink
    // that logs again cannot deadlock on the non-recursive mutex.
    EntrySink systemLogSink;
    {
        std::lock_guard lock(outputMutex());
        if (m_sink) {
            m_sink(text);
        } else {
            // Flushed on every line, so each line reaches standard output before write() returns.
            const QByteArray bytes = text.toUtf8() + '\n';
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fflush(stdout);
        }
        systemLogSink = m_systemLogSink;
    }
    // The system log gets the escaped, possibly cut entry, without the time, level and location
    // added to the line.
    if (systemLogSink)
        systemLogSink(level, entry);
    else
        m_systemLog->write(systemLogType(level), entry);
}

QString Logger::loggableMessage(const QString &message)
{
    QString text;
    qsizetype bytes = 0;
    qsizetype i = 0;
    // Each character costs its UTF-8 size, or the length of its escape for a control character;
    // the loop stops at the first one that would pass maxMessageBytes. For example, 4096 ASCII
    // characters fit exactly, and a 4097th is cut.
    for (; i < message.size(); ++i) {
        const char16_t c = message[i].unicode();
        const QString escape = isControl(c) ? escaped(c) : QString();
        const qsizetype size = escape.isEmpty() ? utf8Size(message, i) : escape.size();
        // A surrogate pair is kept or cut as a whole.
        if (bytes + size > maxMessageBytes)
            break;
        bytes += size;
        if (escape.isEmpty())
            text += message[i];
        else
            text += escape;
    }
    // The loop reached the end, so nothing was cut and no suffix is added.
    if (i == message.size())
        return text;
    // The noted length is the original's UTF-8 size, without escapes; e.g. 5000 ASCII characters
    // end in "… [cut, 5000 bytes]".
    qsizetype fullBytes = 0;
    for (i = 0; i < message.size(); ++i)
        fullBytes += utf8Size(message, i);
    return text + QStringLiteral("… [cut, %1 bytes]").arg(fullBytes);
}

QString Logger::formatLine(const QString &time, Level level, Category category, const char *file,
                           int line, const char *function, const QString &message)
{
    QString text;
    text.reserve(64 + message.size());
    // Produces e.g. "[12:00:01.250] ℹ️ INFO 📝 TASK [LoggerSetup.cpp:42] logTaskOperation - Task
    // created".
    text += u'[';
    text += time;
    text += QLatin1StringView("] ");
    text += emoji(level);
    text += u' ';
    text += prefix(level);
    text += u' ';
    text += icon(category);
    text += u' ';
    text += rawValue(category);
    text += QLatin1StringView(" [");
    text += QString::fromUtf8(lastPathComponent(file));
    text += u':';
    text += QString::number(line);
    text += QLatin1StringView("] ");
    text += QString::fromUtf8(function);
    text += QLatin1StringView(" - ");
    text += message;
    return text;
}

QString Logger::emoji(Level level)
{
    switch (level) {
    case Level::Debug: return QStringLiteral("🔍");
    case Level::Info: return QStringLiteral("ℹ️");
    case Level::Warning: return QStringLiteral("⚠️");
    case Level::Error: return QStringLiteral("❌");
    case Level::Critical: return QStringLiteral("🚨");
    }
    return {};
}

QString Logger::prefix(Level level)
{
    switch (level) {
    case Level::Debug: return QStringLiteral("DEBUG");
    case Level::Info: return QStringLiteral("INFO");
    case Level::Warning: return QStringLiteral("WARN");
    case Level::Error: return QStringLiteral("ERROR");
    case Level::Critical: return QStringLiteral("CRITICAL");
    }
    return {};
}

QString Logger::icon(Category category)
{
    return QString::fromUtf16(kCategories[int(category)].icon);
}

QString Logger::rawValue(Category category)
{
    return QString::fromLatin1(kCategories[int(category)].raw);
}

// Accepts only 0 through 4, Level's explicit values; 5 or -1 gives nullopt.
std::optional<Logger::Level> Logger::levelFromRawValue(int rawValue)
{
    if (rawValue < int(Level::Debug) || rawValue > int(Level::Critical))
        return std::nullopt;
    return Level(rawValue);
}

// Matches the upper-case raw names exactly, so "TASK" matches but "task" does not; a linear search
// over the table.
std::optional<Logger::Category> Logger::categoryFromRawValue(const QString &rawValue)
{
    for (int i = 0; i < int(std::size(kCategories)); ++i) {
        if (rawValue == QLatin1StringView(kCategories[i].raw))
            return Category(i);
    }
    return std::nullopt;
}

const QList<Logger::Level> &Logger::allLevels()
{
    static const QList<Level> levels{Level::Debug, Level::Info, Level::Warning, Level::Error, Level::Critical};
    return levels;
}

const QList<Logger::Category> &Logger::allCategories()
{
    // Built from the table's length, giving one value per kCategories entry in enum order.
    static const QList<Category> categories = [] {
        QList<Category> list;
        for (int i = 0; i < int(std::size(kCategories)); ++i)
            list.append(Category(i));
        return list;
    }();
    return categories;
}

void Logger::setLineSink(LineSink sink)
{
    // Taking the output mutex lets a write in progress finish with the old sink before the new one
    // is installed.
    std::lock_guard lock(outputMutex());
    m_sink = std::move(sink);
}

void Logger::setSystemLogSink(EntrySink sink)
{
    std::lock_guard lock(outputMutex());
    m_systemLogSink = std::move(sink);
}
