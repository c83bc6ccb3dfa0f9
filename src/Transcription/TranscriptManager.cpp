#include "Transcription/TranscriptManager.h"

#include "Foundation/Logging/Logger.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString separator = u"\n\n"_s;
}

// Everything here is touched only on the manager's queue.
struct TranscriptManager::State
{
    QString path;
    std::unique_ptr<QFile> file;
    QStringList buffer;
    QStringList everySegment;
    bool fileReady = false;

    void setUp()
    {
        // Created empty (or emptied) and readable by the user alone. A link
        // or anything but a plain file planted in its place is refused.
        const std::optional<int> descriptor = openPlainFile(O_WRONLY | O_CREAT | O_TRUNC);
        if (!descriptor)
            return;
        ::fchmod(*descriptor, S_IRUSR | S_IWUSR);
        auto opened = std::make_unique<QFile>();
        if (!opened->open(*descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(*descriptor);
            KLOG_ERROR(Audio, u"Failed to setup transcript file: "_s + opened->errorString());
            return;
        }
        file = std::move(opened);
        fileReady = true;
        KLOG_INFO(Audio, u"Transcript manager file initialized"_s);
    }

    void writeBuffer()
    {
        if (buffer.isEmpty())
            return;
        const QString joined = buffer.join(separator);
        if (!file) {
            buffer.clear(); // nowhere to write; `everySegment` keeps them
            return;
        }
        const QByteArray bytes = (joined + separator).toUtf8();
        if (file->write(bytes) != bytes.size()) {
            // Kept for the next write; nothing said is lost to a full disk.
            KLOG_ERROR(Audio, u"Failed to write transcript segments: "_s + file->errorString());
            file->unsetError();
            return;
        }
        buffer.clear();
        // On the disk now, not in a cache a power cut would take.
        ::fdatasync(file->handle());
        KLOG_INFO(Audio, u"Flushed "_s + QString::number(joined.size()) + u" chars to raw transcript file"_s);
    }

    // `path` opened with `flags`, never through a link and never anything
    // but a plain file (a FIFO would block every later write).
    std::optional<int> openPlainFile(int flags) const
    {
        const int descriptor =
            ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descriptor < 0) {
            KLOG_ERROR(Audio, u"Failed to open transcript file: "_s + QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            KLOG_ERROR(Audio, u"Failed to open transcript file: not a plain file"_s);
            return std::nullopt;
        }
        return descriptor;
    }

    void closeFile()
    {
        writeBuffer();
        file.reset();
    }
};

TranscriptManager::TranscriptManager(const QString &meetingFolder, QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_queue.setMaxThreadCount(1); // one worker: the queue is serial
    m_queue.setExpiryTimeout(-1);
    m_state->path = QDir(meetingFolder).filePath(u"raw_transcript.txt"_s);
    m_queue.start([state = m_state] { state->setUp(); });
}

TranscriptManager::~TranscriptManager()
{
    m_queue.start([state = m_state] { state->closeFile(); });
    m_queue.waitForDone();
}

QString TranscriptManager::rawTranscriptPath() const
{
    return m_state->path;
}

void TranscriptManager::addTranscriptSegment(const QString &segment)
{
    if (segment.isEmpty())
        return;
    // Written as it comes: a crash or a kill loses none of what was said.
    m_queue.start([state = m_state, segment] {
        state->buffer.append(segment);
        state->everySegment.append(segment);
        state->writeBuffer();
    });
    // The published text belongs to the manager's thread.
    if (QThread::currentThread() == thread())
        rememberRecent(segment);
    else
        QMetaObject::invokeMethod(this, [this, segment] { rememberRecent(segment); }, Qt::QueuedConnection);
}

void TranscriptManager::flushToDisk()
{
    m_queue.start([state = m_state] { state->writeBuffer(); });
}

QCoro::Task<QString> TranscriptManager::getCompleteTranscript()
{
    QFuture<QString> reading = QtConcurrent::run(&m_queue, [state = m_state] {
        state->writeBuffer();
        if (state->file)
            ::fsync(state->file->handle());
        QFile file;
        const std::optional<int> descriptor = state->fileReady ? state->openPlainFile(O_RDONLY) : std::nullopt;
        if (descriptor && file.open(*descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            const QString text = QString::fromUtf8(file.readAll());
            KLOG_INFO(Audio, u"Retrieved complete transcript: "_s + QString::number(text.size()) + u" chars"_s);
            return text;
        }
        if (descriptor && !file.isOpen())
            ::close(*descriptor);
        KLOG_ERROR(Audio, u"Failed to read complete transcript: "_s
                              + (state->fileReady ? u"the file cannot be read"_s
                                                  : u"the transcript file was never set up"_s));
        // Every segment of the meeting, not only the recent ones.
        const QString fallback = state->everySegment.join(separator);
        KLOG_INFO(Audio, u"Using fallback transcript from memory: "_s + QString::number(fallback.size()) + u" chars"_s);
        return fallback;
    });
    co_return co_await std::move(reading);
}

void TranscriptManager::close()
{
    m_queue.start([state = m_state] {
        state->closeFile();
        KLOG_INFO(Audio, u"Transcript manager closed"_s);
    });
}

void TranscriptManager::rememberRecent(const QString &segment)
{
    m_recentSegments.append(segment);
    while (m_recentSegments.size() > maxRecentSegments)
        m_recentSegments.removeFirst();
    m_recentTranscript = m_recentSegments.join(separator);
    Q_EMIT recentTranscriptChanged();
}
