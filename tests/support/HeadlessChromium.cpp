/*
 * Drives a headless Chromium for tests. Static helpers locate the binary, rewrite an extension
 * copy's config to a test port, and compute the id the browser gives an unpacked extension.
 * start() uses that id to seed a fresh profile's preferences before launching. The process gets
 * its own process group, and both stop() and the destructor end it through ProcessGroup.
 */
#include "HeadlessChromium.h"

#include "ProcessGroup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>


using namespace Qt::StringLiterals;

const QString &HeadlessChromium::path()
{
    static const QString chromium = u"/usr/bin/chromium"_s;
    return chromium;
}

bool HeadlessChromium::isInstalled()
{
    return QFileInfo(path()).isExecutable();
}

bool HeadlessChromium::pointExtensionAt(const QString &extensionFolder, quint16 port)
{
    QFile config(extensionFolder + u"/config.js"_s);
    if (!config.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = config.readAll();
    config.close();
    const QByteArray fixedAddress = "http://localhost:9876";
    // A config without the fixed bridge address reports false rather than being left pointing
    // elsewhere. replace() rewrites every occurrence of it.
    if (!text.contains(fixedAddress))
        return false;
    text.replace(fixedAddress, "http://localhost:" + QByteArray::number(port));
    // The file is reopened truncated, and true means the whole rewritten text was written.
    return config.open(QIODevice::WriteOnly | QIODevice::Truncate) && config.write(text) == text.size();
}

QString HeadlessChromium::extensionIdFor(const QString &folder)
{
    // The first 128 bits of SHA-256 of the absolute path, each hex digit
    // written as a letter from 'a' to 'p'.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(QFileInfo(folder).canonicalFilePath()),
                                                       QCryptographicHash::Sha256)
                                  .left(16)
                                  .toHex();
    QString id;
    for (const char digit : digest)
        id += QChar(u'a' + (digit <= '9' ? digit - '0' : digit - 'a' + 10));
    return id;
}

HeadlessChromium::~HeadlessChromium()
{
    stop();
}

bool HeadlessChromium::start(const QString &extensionFolder, const QString &profileFolder, const QString &logFile,
                             const QString &url, UserScripts userScripts)
{
    // A profile the browser has used already keeps the switch as it was left.
    if (userScripts == UserScripts::Allowed && !QFileInfo::exists(profileFolder + u"/Default/Preferences"_s)) {
        // The switch on the extension's details page, as the browser keeps it.
        const QJsonObject settings{{extensionIdFor(extensionFolder), QJsonObject{{u"user_scripts_enabled"_s, true}}}};
        const QJsonObject preferences{{u"extensions"_s, QJsonObject{{u"settings"_s, settings}}}};
        QFile file(profileFolder + u"/Default/Preferences"_s);
        // mkpath creates the Default folder first. Failing to create it, open the file or write to
        // it ends start() with false before any process is launched.
        if (!QDir().mkpath(profileFolder + u"/Default"_s) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(QJsonDocument(preferences).toJson()) < 0)
            return false;
    }
    m_process.setProgram(path());
    // --disable-extensions-except limits loading to the test extension. The url comes last as the
    // page to open.
    m_process.setArguments({
        u"--headless=new"_s,
        u"--no-sandbox"_s,
        u"--disable-gpu"_s,
        u"--no-first-run"_s,
        u"--no-default-browser-check"_s,
        u"--user-data-dir="_s + profileFolder,
        u"--load-extension="_s + extensionFolder,
        u"--disable-extensions-except="_s + extensionFolder,
        url,
    });
    ProcessGroup::giveOwnGroup(m_process);
    // Standard output and error are merged and both go to logFile.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(logFile);
    m_process.start();
    // This waits at most ten seconds, and it only confirms that the process launched, not that the
    // page or the extension loaded.
    return m_process.waitForStarted(10'000);
}

void HeadlessChromium::stop()
{
    ProcessGroup::end(m_process);
}
