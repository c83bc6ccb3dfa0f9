#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Debian's Chromium shown on the test desktop (not headless) with its
// renderer's accessibility on, as the screen activity readers meet it. It
// runs in a process group of its own and ends with this object.
class ShownChromium
{
public:
    ~ShownChromium();

    // Opens `url` with its profile in `profileFolder`; `extraArguments` go
    // before the address. Its output goes to `logFile`, or nowhere.
    bool start(const QString &profileFolder, const QString &url, const QStringList &extraArguments = {},
               const QString &logFile = {});
    QString errorString() const { return m_process.errorString(); }
    qint64 processId() const { return m_process.processId(); }
    void stop();

private:
    QProcess m_process;
};
