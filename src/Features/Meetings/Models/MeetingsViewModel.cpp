/*
 * Keeps the list of recorded meetings found as subfolders of one meetings folder, and loads,
 * generates, saves and deletes their transcripts and summaries. loadMeetings rebuilds the list
 * through parseMeetingFolder and sorts it newest first; the later calls find their meeting again
 * by id in that list, update the listed copy and emit meetingsChanged. Summary generation runs as
 * a coroutine that awaits the LLM helper and then a background write of summary.txt, and ends with
 * summaryFinished for the meeting's id.
 */
#include "Features/Meetings/Models/MeetingsViewModel.h"

#include "Transcription/FastLLMHelper.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

// Put into summaryContent when neither transcript file yields any text.
const QString MeetingsViewModel::noTranscriptText = u"No transcript available for summary generation."_s;

namespace {

const QString folderNameFormat = u"yyyy-MM-dd_HH-mm"_s;

// Returns nothing and, if asked, the error text when the file cannot be opened; the contents are
// decoded as UTF-8.
std::optional<QString> readText(const QString &path, QString *error = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

QDateTime parseFolderDate(const QString &text)
{
    QDateTime date = QDateTime::fromString(text, folderNameFormat);
    return date.isValid() ? date : QDateTime();
}

// The platform's default internet date-time with a zone, to the second.
std::optional<QDateTime> parseStartTime(const QString &text)
{
    // Strings that Qt reads as local time, such as ones with no zone or offset, are refused,
    // leaving the date to the folder name.
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return date;
}

QString writeSummary(const QString &folder, const QString &summary)
{
    // QSaveFile writes to a temporary file and replaces summary.txt only on commit, so a failed
    // write leaves any earlier summary as it was. An empty return means success, otherwise it is
    // the error text.
    QSaveFile file(QDir(folder).filePath(u"summary.txt"_s));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(summary.toUtf8());
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace

MeetingsViewModel::MeetingsViewModel(QString meetingsRoot, QObject *parent)
    : QObject(parent)
    , m_meetingsDirectory(meetingsRoot.isEmpty() ? defaultMeetingsRoot() : std::move(meetingsRoot))
{
}

QString MeetingsViewModel::defaultMeetingsRoot()
{
    return QDir::home().filePath(u"Kestrin/Meetings"_s);
}

QString MeetingsViewModel::formatMeetingTitle(const QString &text)
{
    const QDateTime date = parseFolderDate(text);
    // Text that does not match the folder-name pattern comes back unchanged; a match becomes a
    // locale string of month abbreviation, day and 24-hour time, without the year.
    if (!date.isValid())
        return text;
    return QLocale().toString(date, u"MMM d, HH:mm"_s);
}

void MeetingsViewModel::loadMeetings()
{
    m_meetings.clear();
    // The list is emptied and announced first, so views show nothing if the folder step below
    // fails.
    Q_EMIT meetingsChanged();
    QDir root(m_meetingsDirectory);
    // What was said in meetings is the user's alone, from the folder's first moment.
    if (const std::optional<QString> failure = DataFolder::makePrivate(m_meetingsDirectory)) {
        KLOG_ERROR(Meeting, u"Failed to load meetings: cannot create the meetings folder: "_s + *failure);
        return;
    }
    // Symbolic links are skipped, so a link in the root never becomes a meeting.
    const QFileInfoList entries = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            m_meetings.append(parseMeetingFolder(entry.absoluteFilePath()));
    }
    // Newest first; stable_sort keeps the directory order among meetings with equal dates.
    std::stable_sort(m_meetings.begin(), m_meetings.end(),
                     [](const MeetingItem &a, const MeetingItem &b) { return a.date > b.date; });
    Q_EMIT meetingsChanged();
}

MeetingItem MeetingsViewModel::parseMeetingFolder(const QString &folderPath) const
{
    const QDir folder(folderPath);
    const QString folderName = folder.dirName();
    std::optional<QString> metaTitle;
    std::optional<QString> metaApp;
    std::optional<double> metaDuration;
    std::optional<QDateTime> metaStart;
    const QString metadataPath = folder.filePath(u"metadata.json"_s);
    // metadata.json is optional: a file that cannot be read or parsed is only logged, and each
    // field is taken only when it has the expected JSON type, so a wrong type counts as an absent
    // field.
    if (QFileInfo::exists(metadataPath)) {
        QString error;
        const std::optional<QString> text = readText(metadataPath, &error);
        QJsonParseError parseError{};
        const QJsonDocument document =
            text ? QJsonDocument::fromJson(text->toUtf8(), &parseError) : QJsonDocument();
        if (!text || parseError.error != QJsonParseError::NoError) {
            KLOG_DEBUG(Meeting, u"Could not read metadata.json: "_s + (text ? parseError.errorString() : error));
        } else if (document.isObject()) {
            const QJsonObject metadata = document.object();
            if (metadata.value("title"_L1).isString())
                metaTitle = metadata.value("title"_L1).toString();
            if (metadata.value("app"_L1).isString())
                metaApp = metadata.value("app"_L1).toString();
            if (metadata.value("duration"_L1).isDouble())
                metaDuration = metadata.value("duration"_L1).toDouble();
            if (metadata.value("startTime"_L1).isString())
                metaStart = parseStartTime(metadata.value("startTime"_L1).toString());
        }
    }

    MeetingItem item;
    item.id = folderPath;
    item.folderPath = folderPath;
    // A metadata title that itself matches the folder-name pattern is formatted like a folder
    // name; any other title is kept verbatim, and with no title the folder name is formatted.
    if (metaTitle && parseFolderDate(*metaTitle).isValid()) {
        item.title = formatMeetingTitle(*metaTitle);
        KLOG_DEBUG(Meeting, u"Formatted metadata title '"_s + *metaTitle + u"' to '"_s + item.title + u"'"_s);
    } else if (metaTitle) {
        item.title = *metaTitle;
        KLOG_DEBUG(Meeting, u"Using metadata title as-is: '"_s + *metaTitle + u"'"_s);
    } else {
        item.title = formatMeetingTitle(folderName);
        KLOG_DEBUG(Meeting, u"No metadata title, formatted folder '"_s + folderName + u"' to '"_s + item.title + u"'"_s);
    }

    if (metaApp) {
        item.app = *metaApp;
    } else {
        // The app is guessed by substring tests in this order, so a title containing both "zoom"
        // and "teams" is Zoom, and one matching nothing is "Meeting".
        const QString lower = item.title.toLower();
        if (lower.contains("zoom"_L1))
            item.app = u"Zoom"_s;
        else if (lower.contains("meet"_L1) || lower.contains("google"_L1))
            item.app = u"Google Meet"_s;
        else if (lower.contains("teams"_L1))
            item.app = u"Teams"_s;
        else
            item.app = u"Meeting"_s;
    }

    // The metadata start time wins, then the folder name's date, then the current time.
    if (metaStart)
        item.date = *metaStart;
    else if (const QDateTime fromName = parseFolderDate(folderName); fromName.isValid())
        item.date = fromName;
    else
        item.date = QDateTime::currentDateTime();
    item.duration = metaDuration.value_or(0);

    // Without a listable folder the item keeps its title, app and date but has no audio or
    // transcript path.
    if (!folder.exists()) {
        KLOG_ERROR(Meeting, u"Failed to parse meeting folder: the folder cannot be listed"_s);
        return item;
    }
    // When several files match, the last in listing order wins; an audio file found while the
    // duration is still 0 sets it to 30 seconds.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name.endsWith(".m4a"_L1) || name.endsWith(".wav"_L1) || name.endsWith(".mp3"_L1)) {
            item.audioPath = folder.filePath(name);
            if (item.duration == 0)
                item.duration = 30.0;
        } else if (name.endsWith("_transcript.txt"_L1) || name == "transcript.txt"_L1) {
            item.transcriptPath = folder.filePath(name);
        }
    }
    return item;
}

// The pointer addresses m_meetings itself and holds only until the list changes; null when no
// meeting has that id.
MeetingItem *MeetingsViewModel::findItem(const QString &id)
{
    auto found = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const MeetingItem &item) { return item.id == id; });
    return found == m_meetings.end() ? nullptr : &*found;
}

void MeetingsViewModel::loadTranscript(const MeetingItem &item)
{
    if (!item.transcriptPath)
        return;
    QString error;
    const std::optional<QString> text = readText(*item.transcriptPath, &error);
    if (!text) {
        KLOG_ERROR(Meeting, u"Failed to load transcript: "_s + error);
        return;
    }
    // The text goes into the listed meeting with the same id, not into the passed item; if that
    // meeting is no longer listed the text is dropped.
    if (MeetingItem *listed = findItem(item.id)) {
        listed->transcriptContent = *text;
        Q_EMIT meetingsChanged();
    }
}

void MeetingsViewModel::loadSummary(const MeetingItem &item)
{
    const QString path = QDir(item.folderPath).filePath(u"summary.txt"_s);
    // With no summary.txt on disk the summary is generated instead.
    if (!QFileInfo::exists(path)) {
        KLOG_DEBUG(Meeting, u"No summary found for meeting: "_s + item.title + u", generating on-demand"_s);
        generateSummary(item);
        return;
    }
    QString error;
    const std::optional<QString> text = readText(path, &error);
    if (!text) {
        KLOG_ERROR(Meeting, u"Failed to load summary: "_s + error);
        return;
    }
    if (MeetingItem *listed = findItem(item.id)) {
        listed->summaryContent = *text;
        KLOG_DEBUG(Meeting, u"Loaded summary for meeting: "_s + item.title);
        Q_EMIT meetingsChanged();
    }
}

void MeetingsViewModel::generateSummary(const MeetingItem &item)
{
    const QDir folder(item.folderPath);
    const QString rawPath = folder.filePath(u"raw_transcript.txt"_s);
    const QString otherPath = item.transcriptPath.value_or(folder.filePath(u"transcript.txt"_s));
    std::optional<QString> text;
    // raw_transcript.txt is preferred, then the item's transcript path, or transcript.txt in the
    // folder when it has none.
    if (QFileInfo::exists(rawPath)) {
        text = readText(rawPath);
        KLOG_DEBUG(Meeting, u"Using raw_transcript.txt for summary generation"_s);
    } else if (QFileInfo::exists(otherPath)) {
        text = readText(otherPath);
        KLOG_DEBUG(Meeting, u"Using transcript.txt for summary generation"_s);
    }
    if (!text || text->isEmpty()) {
        KLOG_WARNING(Meeting, u"No transcript available to generate summary"_s);
        if (MeetingItem *listed = findItem(item.id)) {
            listed->summaryContent = noTranscriptText;
            Q_EMIT meetingsChanged();
        }
        return;
    }
    if (MeetingItem *listed = findItem(item.id)) {
        listed->isGeneratingSummary = true;
        listed->summaryContent.reset();
        Q_EMIT meetingsChanged();
    }
    runSummaryGeneration(item, *text);
}

// item and text are taken by value so they stay valid across the suspensions below.
QCoro::Task<> MeetingsViewModel::runSummaryGeneration(MeetingItem item, QString text)
{
    const QPointer<MeetingsViewModel> self(this);
    std::optional<QString> shown;
    QString failure;
    try {
        const FastLLMHelper helper;
        auto task = helper.generateFinalSummary(text);
        const FinalSummary summary = co_await std::move(task);
        if (summary.isPlaceholder) {
            // Shown while the backend works, never kept: the next load asks again.
            shown = summary.text;
        } else {
            // The file is written on a worker thread and the summary is shown only once the write
            // succeeds; a write error is handled like a failed generation.
            QFuture<QString> writing = QtConcurrent::run(writeSummary, item.folderPath, summary.text);
            const QString writeError = co_await std::move(writing);
            if (writeError.isEmpty())
                shown = summary.text;
            else
                failure = writeError;
        }
    } catch (const KestrinError &error) {
        failure = error.description();
    }
    // The view model may have been destroyed while suspended; then nothing is touched and no
    // signal is emitted.
    if (!self)
        co_return;
    // Looked up again because the list may have been reloaded or the meeting deleted meanwhile.
    MeetingItem *listed = findItem(item.id);
    if (shown) {
        if (listed) {
            listed->summaryContent = *shown;
            listed->isGeneratingSummary = false;
        }
        KLOG_DEBUG(Meeting, u"Generated and saved summary for meeting: "_s + item.title);
    } else {
        KLOG_ERROR(Meeting, u"Failed to generate summary: "_s + failure);
        if (listed) {
            // On failure the transcript text itself is shown in place of a summary.
            listed->summaryContent = text;
            listed->isGeneratingSummary = false;
        }
        KLOG_DEBUG(Meeting, u"Using raw transcript as fallback for meeting: "_s + item.title);
    }
    if (listed)
        Q_EMIT meetingsChanged();
    // Emitted whenever the view model is still alive, even when the meeting has left the list.
    Q_EMIT summaryFinished(item.id);
}

void MeetingsViewModel::deleteMeetings(const QList<MeetingItem> &items)
{
    // canonicalPath is empty when the root does not exist, which makes every item fail the check
    // below.
    const QString root = QDir(m_meetingsDirectory).canonicalPath();
    for (const MeetingItem &item : items) {
        const QFileInfo info(item.folderPath);
        // Only an entry whose parent folder resolves to the meetings root, and whose name is not
        // empty, . or .., can be removed, which keeps deletion inside the root.
        const bool directlyInRoot = !root.isEmpty() && QDir(info.absolutePath()).canonicalPath() == root
                                    && info.fileName() != "."_L1 && info.fileName() != ".."_L1
                                    && !info.fileName().isEmpty();
        QString error;
        bool removed = false;
        if (!directlyInRoot) {
            error = u"not a meeting folder"_s;
        } else if (info.isSymLink()) {
            // A link is unlinked; what it points at is left alone.
            removed = QFile::remove(info.absoluteFilePath());
            if (!removed)
                error = u"cannot remove the link"_s;
        } else if (!info.isDir()) {
            error = u"no such folder"_s;
        } else {
            removed = QDir(info.absoluteFilePath()).removeRecursively();
            if (!removed)
                error = u"cannot remove the folder"_s;
        }
        // Each item is handled on its own: a failure is logged and the rest still run, and each
        // success removes the meeting from the list and emits meetingsChanged.
        if (removed) {
            m_meetings.removeIf([&](const MeetingItem &listed) { return listed.id == item.id; });
            KLOG_DEBUG(Meeting, u"Deleted meeting: "_s + item.title);
            Q_EMIT meetingsChanged();
        } else {
            KLOG_ERROR(Meeting, u"Failed to delete meeting "_s + item.title + u": "_s + error);
        }
    }
}
