/*
 * Launches the browser from HeadlessChromium::path in its own process group with a fixed set of
 * flags, and stops it by ending that group, also on destruction.
 */
#include "ShownChromium.h"

#include "HeadlessChromium.h"
#include "ProcessGroup.h"

using namespace Qt::StringLiterals;

ShownChromium::~ShownChromium()
{
    stop();
}

bool ShownChromium::start(const QString &profileFolder, const QString &url, const QStringList &extraArguments,
                          const QString &logFile)
{
    m_process.setProgram(HeadlessChromium::path());
    m_process.setArguments(QStringList{u"--no-sandbox"_s, u"--disable-gpu"_s, u"--no-first-run"_s,
                                       u"--no-default-browser-check"_s, u"--force-renderer-accessibility"_s,
                                       u"--user-data-dir="_s + profileFolder}
                           + extraArguments + QStringList{url});
    ProcessGroup::giveOwnGroup(m_process);
    if (logFile.isEmpty()) {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        // Merged so that standard error also lands in the log file; without a log file both
        // channels are discarded.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(logFile);
    }
    m_process.start();
    // True once the process has started within ten seconds, not once the page has loaded.
    return m_process.waitForStarted(10'000);
}

void ShownChromium::stop()
{
    ProcessGroup::end(m_process);
}
