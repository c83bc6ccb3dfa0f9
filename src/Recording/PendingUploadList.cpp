/*
 * Reads a meeting's pending-uploads file and repairs what it finds. read caps the file at
 * maxFileBytes and passes the bytes to fromJson, which turns away anything that is not a JSON
 * object and hands the object to cleaned. cleaned rebuilds "pending" in the fixed order of
 * steps(), keeping each known step once, and keeps "attempts" counts only for the steps it kept,
 * clamped by clampedCount. All other keys pass through untouched. attemptsAt applies the same
 * clamp, so a list that was never cleaned still reads as 0 up to the cap.
 */
#include "Recording/PendingUploadList.h"

#include "Recording/MeetingFolder.h"
#include "Recording/PendingMeetingUploads.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A count as the file gave it: negative, fractional, huge or no number at
// all must neither lift nor break the cap.
int clampedCount(const QJsonValue &value)
{
    const double count = value.toDouble(0);
    // The negated test also sends NaN to 0, which a plain count <= 0 would let through.
    if (!(count > 0))
        return 0;
    // The cap is applied before the int cast, so 1e300 cannot overflow. The cast truncates
    // fractions: 2.7 gives 2, and 0.5 gives 0.
    return int(std::min(count, double(PendingMeetingUploads::maxAttempts)));
}

} // namespace

const QStringList &PendingUploadList::steps()
{
    static const QStringList steps{PendingMeetingUploads::diarizationStep, PendingMeetingUploads::recordingUploadStep,
                                   PendingMeetingUploads::completionReportStep};
    return steps;
}

PendingUploadList::Read PendingUploadList::read(const QString &folder)
{
    const MeetingFolder::BoundedText text =
        MeetingFolder::readText(QDir(folder).filePath(MeetingFolder::pendingFile), maxFileBytes);
    if (text.tooLarge) {
        Read read;
        read.tooLarge = true;
        return read;
    }
    if (!text.text)
        return {};
    return fromJson(text.text->toUtf8());
}

PendingUploadList::Read PendingUploadList::fromJson(const QByteArray &json)
{
    Read read;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) {
        read.damaged = true;
        return read;
    }
    read.list = cleaned(document.object(), &read.droppedNames);
    return read;
}

QJsonObject PendingUploadList::cleaned(QJsonObject list, int *droppedNames)
{
    // One pass over the names, however many there are.
    const QJsonArray names = list.value("pending"_L1).toArray();
    // owed[i] says that steps()[i] appeared in the file; the index follows steps(), not the file's
    // order.
    QList<bool> owed(steps().size(), false);
    int dropped = 0;
    for (const QJsonValue &name : names) {
        const qsizetype step = name.isString() ? steps().indexOf(name.toString()) : -1;
        // For example, ["x", A, A, 3] drops "x", the second A and 3, so dropped becomes 3.
        if (step < 0 || owed[step])
            ++dropped;
        else
            owed[step] = true;
    }
    // A "pending" that exists but is not an array counts as one dropped name, since toArray()
    // above read it as empty.
    if (list.contains("pending"_L1) && !list.value("pending"_L1).isArray())
        ++dropped;
    QJsonArray kept;
    const QJsonObject attempts = list.value("attempts"_L1).toObject();
    QJsonObject keptAttempts;
    // Walking steps() instead of the file puts the kept names in send order, whatever order the
    // file used.
    for (qsizetype step = 0; step < steps().size(); ++step) {
        if (!owed[step])
            continue;
        const QString &name = steps()[step];
        kept.append(name);
        // Counts for steps that are not owed are discarded, as are counts that clamp to zero.
        if (const int count = clampedCount(attempts.value(name)); count > 0)
            keptAttempts.insert(name, count);
    }
    list.insert("pending"_L1, kept);
    // The key is removed rather than written as an empty object.
    if (keptAttempts.isEmpty())
        list.remove("attempts"_L1);
    else
        list.insert("attempts"_L1, keptAttempts);
    if (droppedNames)
        *droppedNames = dropped;
    return list;
}

int PendingUploadList::attemptsAt(const QJsonObject &list, const QString &step)
{
    return clampedCount(list.value("attempts"_L1).toObject().value(step));
}
