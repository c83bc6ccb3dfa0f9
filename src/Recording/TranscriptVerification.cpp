/*
 * Adds a report line for each of the three transcript files in a fixed order, then an optional
 * line for the emergency backup. passed becomes true when any of the three holds text that does
 * not start with the lost-transcript marker.
 */
#include "Recording/TranscriptVerification.h"

#include "Recording/MeetingFolder.h"
#include "Foundation/Text/PerceivedLength.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

TranscriptVerification::Report TranscriptVerification::check(const QString &folderPath)
{
    Report report;
    const QDir folder(folderPath);
    for (const QString &name : {MeetingFolder::transcriptFile, MeetingFolder::summaryFile,
                                MeetingFolder::rawTranscriptFile}) {
        const QString path = folder.filePath(name);
        // QFileInfo::exists follows links, so a dangling symlink is checked on its own and counts
        // as present rather than missing.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            report.lines.append(u"❌ "_s + name + u": MISSING"_s);
            continue;
        }
        // A file that cannot be read is reported the same way as an empty one.
        const QString text = MeetingFolder::readText(path).value_or(QString());
        if (text.isEmpty()) {
            report.lines.append(u"⚠️ "_s + name + u": EXISTS but EMPTY"_s);
            continue;
        }
        report.lines.append(u"✅ "_s + name + u": "_s + QString::number(PerceivedLength::of(text)) + u" chars"_s);
        // passed is only ever set, never cleared, so one good file is enough.
        if (!text.startsWith(lostTranscriptMarker))
            report.passed = true;
    }
    const QString backup = MeetingFolder::readText(folder.filePath(MeetingFolder::emergencyBackupFile)).value_or(QString());
    // The backup never affects passed, and its line is left out when the backup is absent or
    // empty.
    if (!backup.isEmpty())
        report.lines.append(u"✅ "_s + MeetingFolder::emergencyBackupFile + u": "_s
                            + QString::number(PerceivedLength::of(backup)) + u" chars"_s);
    return report;
}
