/*
 * Puts the companion browser extension into the Downloads folder, reveals it there and opens the
 * browser's extensions page. A copy first refreshes the user's paired folder from the shipped one
 * with the bridge's pairing, then swaps the Downloads entry through FolderReplacement. The device
 * and inode of what was written are kept, so reveal selects only an entry this manager made. The
 * last copy failure is kept until a later copy succeeds. renewPairing changes the bridge's secret
 * and copies again to Downloads only when the copy there carried the old secret.
 */
#include "BrowserExtension/ExtensionManager.h"

#include "BrowserExtension/FolderReplacement.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/SharedInstance.h"
#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/PairedExtensionFolder.h"
#include "Platform/BrowserLauncher/BrowserLauncher.h"
#include "Platform/BrowserLauncher/BrowserLauncherFactory.h"
#include "Platform/FileManagerReveal.h"
#include "Platform/UrlOpener.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

namespace {

// The copy and reveal paths share this text, so both log and report the same words when Downloads
// is missing.
const QString noDownloadsFolder = QStringLiteral("Could not find Downloads directory");

// The folder at `path` (never a link's target), when there is one.
std::optional<struct stat> folderAt(const QString &path)
{
    // A failing lstat, including on a missing path, yields nothing, and so does a file, a link or
    // a special entry.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return info;
}

// True for any entry, even a dangling link, because lstat does not follow it.
bool somethingAt(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Whether the extension copy at `folder` (a real folder, not a link) holds
// `secretText` as its pairing secret.
bool copyCarriesSecret(const QString &folder, const QByteArray &secretText)
{
    // A link carrying the copy's name is refused before config.js is read.
    if (!folderAt(folder))
        return false;
    const QString config = folder + QStringLiteral("/config.js");
    struct stat info {};
    // config.js must itself be a regular file, not a link, before it is opened.
    if (::lstat(QFile::encodeName(config).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    QFile file(config);
    // Only the first 64 KiB are searched for the exact assignment line, so a secret placed later
    // or quoted differently reads as not ours.
    return file.open(QIODevice::ReadOnly)
        && file.read(64 * 1024).contains("PAIRING_SECRET = '" + secretText + "';");
}

void openFolder(const QString &folder)
{
    // A failure is only logged, and callers carry on either way.
    if (!UrlOpener::open(QUrl::fromLocalFile(folder)))
        KLOG_ERROR(Browser, QStringLiteral("Could not open the Downloads folder"));
}

} // namespace

ExtensionManager &ExtensionManager::shared()
{
    // When SharedInstance holds an instance, that one is returned; otherwise a function-local
    // static is built on the first call and lives until the program exits.
    if (ExtensionManager *owned = SharedInstance<ExtensionManager>::owned())
        return *owned;
    static ExtensionManager instance(BrowserServer::shared(), PairedExtensionFolder::shippedFolder(),
                                     PairedExtensionFolder::defaultFolder());
    return instance;
}

ExtensionManager::ExtensionManager(BrowserServer &server, QString shippedFolder, QString pairedFolder,
                                   QObject *parent)
    : ExtensionManager(server, std::move(shippedFolder), std::move(pairedFolder), BrowserLauncherFactory::create(),
                       parent)
{
}

ExtensionManager::ExtensionManager(BrowserServer &server, QString shippedFolder, QString pairedFolder,
                                   std::unique_ptr<BrowserLauncher> launcher, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_shippedFolder(std::move(shippedFolder))
    , m_pairedFolder(std::move(pairedFolder))
    , m_launcher(std::move(launcher))
{
    // The server's connection signal is forwarded unchanged, so listeners need not know the
    // server.
    connect(&m_server, &BrowserServer::extensionConnectionChanged, this, &ExtensionManager::extensionConnectionChanged);
}

ExtensionManager::~ExtensionManager() = default;

std::optional<QString> ExtensionManager::downloadsFolder()
{
    // writableLocation can give an empty string or a path that does not exist yet; both count as
    // no Downloads folder. cleanPath removes redundant separators, so the joined paths below are
    // well formed.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return QDir::cleanPath(folder);
}

// Records why the copy failed and returns the empty result, so each failure branch ends in a
// single return.
std::optional<QString> ExtensionManager::failCopy(const QString &reason)
{
    m_copyFailure = reason;
    return std::nullopt;
}

std::optional<QString> ExtensionManager::downloadExtensionToDownloads()
{
    const std::optional<QString> downloads = downloadsFolder();
    if (!downloads) {
        KLOG_ERROR(Browser, noDownloadsFolder);
        return failCopy(noDownloadsFolder);
    }
    // The target is always "<Downloads>/" followed by extensionFolderName, the same path that
    // reveal and getExtensionPath build.
    const QString destination = *downloads + u'/' + QLatin1String(extensionFolderName);
    if (m_shippedFolder.isEmpty() || !QFileInfo(m_shippedFolder).isDir()) {
        const QString missing = QStringLiteral("Could not find bundled chrome-extension");
        KLOG_ERROR(Browser, missing);
        return failCopy(missing);
    }

    const QString failed = QStringLiteral("Failed to copy extension to Downloads: ");
    // The paired folder is refreshed first, so the copy carries the bridge's current secret; a
    // refresh problem stops here, before Downloads is touched.
    if (const std::optional<QString> problem =
            PairedExtensionFolder::refresh(m_shippedFolder, m_pairedFolder, m_server.pairing())) {
        KLOG_ERROR(Browser, failed + *problem);
        return failCopy(*problem);
    }
    // FolderReplacement builds the new copy beside the destination and then swaps it in, so on
    // failure an earlier copy stays where it was.
    const FolderReplacement::Outcome outcome = FolderReplacement::replace(m_pairedFolder, destination);
    if (outcome.failure) {
        KLOG_ERROR(Browser, failed + *outcome.failure);
        return failCopy(*outcome.failure);
    }
    if (outcome.replacedEarlier)
        KLOG_INFO(Browser, QStringLiteral("Removed existing extension from Downloads"));
    KLOG_INFO(Browser, QStringLiteral("Successfully copied extension to Downloads: ") + destination);
    // Clears any failure recorded by an earlier attempt.
    m_copyFailure.reset();
    // The new folder's device and inode are remembered; when the destination cannot be read as a
    // folder, nothing is remembered and reveal will not select it.
    if (const std::optional<struct stat> written = folderAt(destination))
        m_writtenCopy = WrittenCopy{quint64(written->st_dev), quint64(written->st_ino)};
    else
        m_writtenCopy.reset();
    return destination;
}

void ExtensionManager::revealExtensionInDownloads() const
{
    const std::optional<QString> downloads = downloadsFolder();
    if (!downloads) {
        KLOG_ERROR(Browser, noDownloadsFolder);
        return;
    }
    const QString path = *downloads + u'/' + QLatin1String(extensionFolderName);
    // When nothing at all stands there, not even a link, the Downloads folder is opened instead of
    // revealing a missing path.
    if (!somethingAt(path)) {
        KLOG_WARNING(Browser, QStringLiteral("Extension not found in Downloads, opening Downloads folder"));
        openFolder(*downloads);
        return;
    }
    const std::optional<struct stat> found = folderAt(path);
    // Selecting needs a remembered copy, a real folder at the path and a matching device and
    // inode; when this manager has written nothing yet, or the entry was replaced, Downloads opens
    // instead.
    if (!m_writtenCopy || !found
        || !(WrittenCopy{quint64(found->st_dev), quint64(found->st_ino)} == *m_writtenCopy)) {
        KLOG_WARNING(Browser, QStringLiteral("The Kestrin-Extension in Downloads was not copied there by Kestrin, "
                                             "opening Downloads folder"));
        openFolder(*downloads);
        return;
    }
    // The log says what happened: revealed, or the folder opened instead.
    const QString folder = *downloads;
    // The folder is captured by value, so the fallback owns its path whenever it runs.
    const auto openInstead = [folder] {
        KLOG_INFO(Browser, QStringLiteral("No file manager could reveal the extension; opened the Downloads folder"));
        openFolder(folder);
    };
    // A false return means no reveal was attempted, so the fallback runs here directly.
    if (!FileManagerReveal::showItem(path, openInstead)) {
        openInstead();
        return;
    }
    KLOG_INFO(Browser, QStringLiteral("Revealed extension in Finder: ") + path);
}

bool ExtensionManager::openChromeExtensions() const
{
    // The launcher's outcome picks the log line: Opened succeeds, NotStarted names what could not
    // start, and Unavailable falls through to the general failure below.
    const BrowserLauncher::Result result = m_launcher->open(BrowserServer::extensionsPageAddress());
    switch (result.outcome) {
    case BrowserLauncher::Outcome::Opened:
        KLOG_INFO(Browser, QStringLiteral("Opened Chrome extensions page"));
        return true;
    case BrowserLauncher::Outcome::NotStarted:
        KLOG_ERROR(Browser, QStringLiteral("Failed to open Chrome extensions page: could not start ") + result.detail);
        return false;
    case BrowserLauncher::Outcome::Unavailable:
        break;
    }
    // Reached for Unavailable and for any outcome value the switch does not list.
    KLOG_ERROR(Browser, QStringLiteral("Failed to open Chrome extensions page: ") + result.detail);
    return false;
}

bool ExtensionManager::isExtensionInDownloads() const
{
    // The same test as getExtensionPath: a real folder in Downloads, not a link.
    return getExtensionPath().has_value();
}

bool ExtensionManager::isExtensionConnected() const
{
    return m_server.isExtensionConnected();
}

std::optional<QString> ExtensionManager::getExtensionPath() const
{
    const std::optional<QString> downloads = downloadsFolder();
    if (!downloads)
        return std::nullopt;
    const QString path = *downloads + u'/' + QLatin1String(extensionFolderName);
    // isDir follows links, so the link test is what refuses a link that points at a folder.
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
        return std::nullopt;
    return path;
}

bool ExtensionManager::renewPairing(const QString &secretFolder)
{
    // The old secret is read before renewal, because only it can tell afterwards whether the
    // Downloads copy was ours.
    const QByteArray oldSecret = m_server.pairing().secretText();
    // When renewal fails, the server keeps its pairing and nothing else is touched.
    std::optional<BridgePairing> renewed = BridgePairing::renew(secretFolder);
    if (!renewed) {
        KLOG_ERROR(Browser, QStringLiteral("[BROWSER] Could not renew the pairing secret"));
        return false;
    }
    m_server.setPairing(*renewed);

    // A refresh problem is only logged; the renewal still counts because the bridge already holds
    // the new secret.
    if (const std::optional<QString> problem =
            PairedExtensionFolder::refresh(m_shippedFolder, m_pairedFolder, m_server.pairing()))
        KLOG_ERROR(Browser, QStringLiteral("[BROWSER] Cannot update the browser extension's copy: ") + *problem);
    // Only a copy that carried our old secret is ours to replace.
    const std::optional<QString> downloads = downloadsFolder();
    // A Downloads copy that carries another secret, or none, is left alone; the copy step reports
    // its own outcome through copyFailure().
    if (downloads && copyCarriesSecret(*downloads + u'/' + QLatin1String(extensionFolderName), oldSecret))
        downloadExtensionToDownloads();
    KLOG_INFO(Browser, QStringLiteral("[BROWSER] Renewed the pairing secret; reload the extension in the browser "
                                      "to pair it again"));
    return true;
}
