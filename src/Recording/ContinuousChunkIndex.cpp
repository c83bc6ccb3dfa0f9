/*
 * Converts the chunk index between a hash keyed by file name and a compact JSON object under
 * "chunks", and reads or writes it in the folder through MeetingFolder's bounded read and atomic
 * write. Dates are stored as UTC ISO text with milliseconds. read refuses a file larger than
 * maxFileBytes and renames it aside before any parsing, so the next write starts from an empty
 * index.
 */
#include "Recording/ContinuousChunkIndex.h"

#include "Recording/ContinuousChunkFolder.h"
#include "Recording/MeetingFolder.h"

#include "Foundation/Logging/Logger.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString dateText(const QDateTime &date)
{
    // An invalid date gives an empty string, which dateFrom reads back as an invalid QDateTime.
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime dateFrom(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QString indexPath(const QString &folder)
{
    return folder + u'/' + QLatin1StringView(ContinuousChunkIndex::fileName);
}

} // namespace

QHash<QString, ContinuousChunkIndex::Entry> ContinuousChunkIndex::fromJson(const QByteArray &json)
{
    QHash<QString, Entry> entries;
    // A missing or unparsable document, or one without a "chunks" object, gives an empty object
    // and so an empty hash.
    const QJsonObject chunks = QJsonDocument::fromJson(json).object().value("chunks"_L1).toObject();
    for (auto it = chunks.begin(); it != chunks.end(); ++it) {
        // Keys that are not chunk file names, and values that are not objects, are skipped.
        if (!ContinuousChunkFolder::isChunkName(it.key()) || !it.value().isObject())
            continue;
        const QJsonObject item = it.value().toObject();
        Entry entry;
        entry.start = dateFrom(item.value("start"_L1));
        entry.end = dateFrom(item.value("end"_L1));
        // A missing, non-numeric or negative count reads as 0.
        entry.attempts = std::max(0, item.value("attempts"_L1).toInt());
        entry.final = item.value("final"_L1).toBool();
        entry.userId = item.value("user_id"_L1).toString();
        // An entry without a valid start is dropped, because the uploader ages chunks by their
        // start.
        if (entry.start.isValid())
            entries.insert(it.key(), entry);
    }
    return entries;
}

QByteArray ContinuousChunkIndex::toJson(const QHash<QString, Entry> &entries)
{
    QJsonObject chunks;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // start and attempts are always written; end, final and user_id only when set, so the
        // defaults in fromJson bring them back.
        QJsonObject item{{"start"_L1, dateText(it->start)}, {"attempts"_L1, it->attempts}};
        if (it->end.isValid())
            item.insert("end"_L1, dateText(it->end));
        if (it->final)
            item.insert("final"_L1, true);
        if (!it->userId.isEmpty())
            item.insert("user_id"_L1, it->userId);
        chunks.insert(it.key(), item);
    }
    return QJsonDocument(QJsonObject{{"chunks"_L1, chunks}}).toJson(QJsonDocument::Compact);
}

QHash<QString, ContinuousChunkIndex::Entry> ContinuousChunkIndex::read(const QString &folder, bool *setAside)
{
    if (setAside)
        *setAside = false;
    const MeetingFolder::BoundedText text = MeetingFolder::readText(indexPath(folder), maxFileBytes);
    if (text.tooLarge) {
        // Kept for whoever wants to look, out of the way of the next write.
        const QString aside = folder + u'/' + QLatin1StringView(setAsideName);
        // The rename replaces any earlier set-aside file; a failed rename only changes the wording
        // of the log.
        const bool moved = ::rename(QFile::encodeName(indexPath(folder)).constData(),
                                    QFile::encodeName(aside).constData())
                           == 0;
        // maxFileBytes shifted right by 20 gives the limit in MiB: 33,554,432 bytes is 32.
        KLOG_ERROR(Audio, u"The continuous recording index is over %1 MiB, not one this program wrote: "_s.arg(
                              maxFileBytes >> 20)
                              + (moved ? u"kept aside as "_s + QLatin1StringView(setAsideName)
                                       : u"it could not be moved aside"_s));
        if (setAside)
            *setAside = true;
        return {};
    }
    // A missing file gives no text and so an empty index.
    return text.text ? fromJson(text.text->toUtf8()) : QHash<QString, Entry>();
}

std::optional<QString> ContinuousChunkIndex::write(const QString &folder, const QByteArray &json)
{
    return MeetingFolder::writeAtomically(indexPath(folder), json);
}
