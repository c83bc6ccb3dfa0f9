/*
 * Tries each known sound-settings program in order and starts the first one found on PATH as a
 * detached process with its arguments, logging which one opened.
 */
#include "Recording/SoundSettingsLauncher.h"

#include "Foundation/Logging/Logger.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

using namespace Qt::StringLiterals;

bool SoundSettingsLauncher::launch()
{
    struct Candidate
    {
        QString program;
        QStringList arguments;
    };
    const Candidate candidates[] = {
        {u"pavucontrol"_s, {u"--tab=2"_s}},
        {u"gnome-control-center"_s, {u"sound"_s}},
    };
    for (const Candidate &candidate : candidates) {
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (path.isEmpty())
            continue;
        // A program that is found but fails to start falls through to the next candidate, not
        // straight to false.
        if (QProcess::startDetached(path, candidate.arguments)) {
            KLOG_INFO(Audio, u"Opened the sound settings: "_s + candidate.program);
            return true;
        }
    }
    // Reached both when no candidate is installed and when every found one failed to start.
    KLOG_WARNING(Audio, u"No sound settings program found (pavucontrol, gnome-control-center)"_s);
    return false;
}
