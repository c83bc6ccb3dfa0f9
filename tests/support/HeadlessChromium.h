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

    // The id the browser gives an unpacked extension loaded from `folder`
    // (one without a "key" in its manifest): it is taken from the path.
    static QString extensionIdFor(const QString &folder);

    ~HeadlessChromium();

    enum class UserScripts { Allowed, Off };

    // Starts it with `extensionFolder` loaded, the profile in
    // `profileFolder` (made afresh, or one it used before), its output in
    // `logFile`, showing `url`. With UserScripts::Allowed a fresh profile has
    // the extension's "Allow User Scripts" switched on, as the user does on
    // its details page.
    bool start(const QString &extensionFolder, const QString &profileFolder, const QString &logFile,
               const QString &url, UserScripts userScripts = UserScripts::Allowed);
    QString errorString() const { return m_process.errorString(); }
    void stop();

private:
    QProcess m_process;
};
