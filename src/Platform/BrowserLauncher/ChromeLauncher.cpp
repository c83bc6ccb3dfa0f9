/*
 * Looks up each known browser name on PATH in turn and starts the first one found, detached.
 */
#include "Platform/BrowserLauncher/ChromeLauncher.h"

#include <QProcess>
#include <QStandardPaths>

const QStringList &ChromeLauncher::programNames()
{
    static const QStringList names{QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"),
                                   QStringLiteral("chromium"), QStringLiteral("chromium-browser")};
    return names;
}

BrowserLauncher::Result ChromeLauncher::open(const QString &address)
{
    for (const QString &name : programNames()) {
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty())
            continue;
        if (QProcess::startDetached(program, {address}))
            return {Outcome::Opened, program};
        // Only the first browser found is tried: when it fails to start, the later names are not
        // attempted, and the result names the program that failed.
        return {Outcome::NotStarted, program};
    }
    return {Outcome::Unavailable, QStringLiteral("no Chrome or Chromium found on PATH")};
}
