#pragma once

#include <QProcess>
#include <QString>

// Debian's Chromium, headless, with one unpacked extension loaded, for the
// tests that pair the real extension with a real bridge. It runs in a
// process group of its own, so its helper processes end with it.
class HeadlessChromium
{
public:
    static const QString &path();
    static bool isInstalled();

    // Points a copy of the extension at `port` instead of the program's fixed
    // bridge port, so a test can run beside anything else on that port.
    static bool pointExtensionAt(const QString &extensionFolder, quint16 port);

    ~HeadlessChromium();

    // Starts it with `extensionFolder` loaded, a fresh profile in
    // `profileFolder`, its output in `logFile`, showing `url`.
    bool start(const QString &extensionFolder, const QString &profileFolder, const QString &logFile,
               const QString &url);
    QString errorString() const { return m_process.errorString(); }
    void stop();

private:
    QProcess m_process;
};
