/*
 * Downloads a release, checks its Ed25519 signature and hands the verified file to the desktop,
 * falling back to opening the download link whenever that cannot be done. install() refuses a
 * second concurrent run and checks the link, the configured key and the decoded signature; if any
 * is missing it goes straight to openDownloadPage(). Otherwise it sets the busy flag, awaits
 * downloadAndOpen() and clears the flag. downloadAndOpen() fetches the body through UrlSession
 * with a stall timeout, an overall timeout and a size cap, then runs verifyAndStore() on a worker
 * thread and opens the stored file through the Setup's handler. Each await is followed by a
 * QPointer check, because the object may be deleted while a step runs.
 */
#include "Utilities/UpdateManager/UpdateInstaller.h"

#include "Foundation/Config/Env.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Network/UrlSession.h"
#include "Platform/UrlOpener.h"
#include "Utilities/UpdateManager/Ed25519Verifier.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Raw Ed25519 sizes; decodeBase64() and verifySignature() reject any other length, so a signature
// passed as a key fails.
constexpr qsizetype kPublicKeySize = 32;
constexpr qsizetype kSignatureSize = 64;
// A stalled transfer gives up after a minute; a slow one may take half an hour.
constexpr int kStallTimeoutMs = 60'000;
// Far above any installer we ship; a server streaming without end is cut off.
constexpr qint64 kMaxDownloadBytes = qint64(1) << 30;
constexpr int kTransferTimeoutMs = 30 * 60'000;

// Result of the worker step; badSignature and writeFailed both end at the download page.
enum class StoreResult { stored, badSignature, writeFailed };

// Strict decoding: one character outside the base64 alphabet aborts, and so does a wrong decoded
// length. For example, the 44 characters of a 32-byte key pass as a key, but the 88 characters of
// a 64-byte signature do not.
std::optional<QByteArray> decodeBase64(const QString &text, qsizetype expectedSize)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedSize)
        return std::nullopt;
    return decoded.decoded;
}

// Only an http or https link with a host passes, so file links and relative links are never opened
// or downloaded.
bool isWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == "https"_L1 || url.scheme() == "http"_L1);
}

// The file name the download is kept under: the link's last path segment
// reduced to harmless characters, so a crafted link cannot leave the folder.
QString storedFileName(const QUrl &url)
{
    static const QRegularExpression unsafe(u"[^A-Za-z0-9._-]"_s);
    // Last segment of the path, e.g. "/files/app v2.dmg" gives "app v2.dmg", which the next line
    // turns into "app_v2.dmg".
    QString name = QFileInfo(url.path()).fileName();
    name.replace(unsafe, u"_"_s);
    // Dots are allowed characters, so ".." survives the replacement; the leading-dot test catches
    // it, and hidden names, before they reach the folder.
    if (name.isEmpty() || name.startsWith(u'.'))
        name = u"kestrin-update"_s;
    return name;
}

// Runs on a worker thread: verifying hashes the whole download, and the
// write may be large.
StoreResult verifyAndStore(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey,
                           const QString &folder, const QString &fileName)
{
    // The check runs before the folder or file is touched, so a rejected download never reaches
    // the disk.
    if (!UpdateInstaller::verifySignature(data, signature, publicKey))
        return StoreResult::badSignature;

    if (!QDir().mkpath(folder))
        return StoreResult::writeFailed;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString path = QDir(folder).filePath(fileName);
    // QSaveFile writes to a temporary file and puts it under the final name only on commit(), so a
    // failed or short write leaves no partial file there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return StoreResult::writeFailed;
    // Private to the user and never executable: the desktop's handler decides what to do with it.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner) ? StoreResult::stored
                                                                              : StoreResult::writeFailed;
}

} // namespace

// An empty Setup means the desktop's handler and the cache folder.
UpdateInstaller::UpdateInstaller(QObject *parent)
    : UpdateInstaller(Setup{}, parent)
{
}

UpdateInstaller::UpdateInstaller(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    // Filled here so every later m_setup.openUrl call has a callable target.
    if (!m_setup.openUrl)
        m_setup.openUrl = &UrlOpener::open;
}

std::optional<QByteArray> UpdateInstaller::configuredPublicKey()
{
    const QString configured = Env::get(u"UPDATE_PUBLIC_KEY"_s);
    // Missing or blank text counts as no key and is not logged here; install() logs the fallback
    // itself.
    if (configured.trimmed().isEmpty())
        return std::nullopt;
    std::optional<QByteArray> key = decodeBase64(configured, kPublicKeySize);
    if (!key)
        KLOG_WARNING(Update, u"UPDATE_PUBLIC_KEY is not the base64 text of a 32-byte Ed25519 key"_s);
    return key;
}

bool UpdateInstaller::verifySignature(const QByteArray &data, const QByteArray &signature,
                                      const QByteArray &publicKey)
{
    // Wrong-size inputs return false without reaching the verifier.
    if (signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize)
        return false;

    return Ed25519Verifier::verify(data, signature, publicKey);
}

QCoro::Task<UpdateInstaller::Outcome> UpdateInstaller::install(QUrl downloadURL, std::optional<QString> edSignature)
{
    // The busy flag is the only guard against overlapping runs; the refused call opens nothing.
    if (m_busy) {
        KLOG_WARNING(Update, u"An update download is already in progress"_s);
        co_return Outcome::failed;
    }
    if (!isWebUrl(downloadURL)) {
        KLOG_ERROR(Update, u"The update download link is not a web address; nothing opened"_s);
        co_return Outcome::failed;
    }

    // Both are decoded first; a missing key is reported before a missing or malformed signature.
    const std::optional<QByteArray> publicKey = configuredPublicKey();
    const std::optional<QByteArray> signature =
        edSignature ? decodeBase64(*edSignature, kSignatureSize) : std::optional<QByteArray>();
    if (!publicKey) {
        KLOG_INFO(Update, u"No update signing key configured; opening the download page"_s);
        co_return openDownloadPage(downloadURL);
    }
    if (!signature) {
        KLOG_WARNING(Update, u"The release carries no usable signature; opening the download page"_s);
        co_return openDownloadPage(downloadURL);
    }

    // The task may outlive this object; the busy flag is only cleared if it still exists.
    const QPointer<UpdateInstaller> self(this);
    setBusy(true);
    QCoro::Task<Outcome> running = downloadAndOpen(downloadURL, *signature, *publicKey);
    const Outcome outcome = co_await std::move(running);
    if (self)
        setBusy(false);
    co_return outcome;
}

QCoro::Task<UpdateInstaller::Outcome> UpdateInstaller::downloadAndOpen(QUrl downloadURL, QByteArray signature,
                                                                       QByteArray publicKey)
{
    // Each co_await below may resume after this object was deleted.
    const QPointer<UpdateInstaller> self(this);
    const QString fileName = storedFileName(downloadURL);
    KLOG_INFO(Update, u"Downloading update "_s + fileName);

    HttpRequest request;
    request.url = downloadURL;
    // The per-request timeout matches the session's stall limit.
    request.timeoutMs = kStallTimeoutMs;
    request.maxResponseBytes = kMaxDownloadBytes;
    const UrlSession session(UrlSession::Configuration{kStallTimeoutMs, kTransferTimeoutMs});
    std::optional<HttpResponse> response;
    // Any exception from the transfer is logged and leaves `response` empty, which leads to the
    // download page; install() therefore never throws from this step.
    try {
        QCoro::Task<HttpResponse> sending = session.send(std::move(request));
        response.emplace(co_await std::move(sending));
    } catch (const KestrinError &error) {
        KLOG_ERROR(Update, u"Update download failed: "_s + error.description());
    } catch (const std::exception &error) {
        KLOG_ERROR(Update, u"Update download failed: "_s + QString::fromLocal8Bit(error.what()));
    }
    // Deleted during the download: return without reading m_setup.
    if (!self)
        co_return Outcome::failed;
    if (!response)
        co_return openDownloadPage(downloadURL);
    if (!response->isSuccess()) {
        KLOG_ERROR(Update, u"Update download failed with HTTP status %1"_s.arg(response->statusCode));
        co_return openDownloadPage(downloadURL);
    }

    const QString folder = downloadFolder();
    // Body, signature and key are moved into the worker call; the folder and file name are passed
    // by value. The coroutine keeps no shared buffer with the worker thread.
    QFuture<StoreResult> storing = QtConcurrent::run(verifyAndStore, std::move(response->body), std::move(signature),
                                                     std::move(publicKey), folder, fileName);
    const StoreResult stored = co_await storing;
    if (!self)
        co_return Outcome::failed;

    // Every StoreResult value has a case, so only `stored` continues past the switch.
    switch (stored) {
    case StoreResult::badSignature:
        KLOG_ERROR(Update, u"The update download failed signature verification and was discarded"_s);
        co_return openDownloadPage(downloadURL);
    case StoreResult::writeFailed:
        KLOG_ERROR(Update, u"The verified update could not be saved in "_s + folder);
        co_return openDownloadPage(downloadURL);
    case StoreResult::stored:
        break;
    }

    KLOG_INFO(Update, u"Update signature verified; opening "_s + fileName);
    // Built the same way verifyAndStore() built the path, so the handler receives the file that
    // was just written.
    if (m_setup.openUrl(QUrl::fromLocalFile(QDir(folder).filePath(fileName))))
        co_return Outcome::installerOpened;
    KLOG_ERROR(Update, u"No handler could open the downloaded update"_s);
    co_return openDownloadPage(downloadURL);
}

// Shared fallback: `failed` is returned only when the handler also refuses the original link.
UpdateInstaller::Outcome UpdateInstaller::openDownloadPage(const QUrl &downloadURL) const
{
    if (m_setup.openUrl(downloadURL))
        return Outcome::downloadPageOpened;
    KLOG_ERROR(Update, u"The download page could not be opened"_s);
    return Outcome::failed;
}

// A configured folder wins; otherwise the platform cache location plus "/updates".
QString UpdateInstaller::downloadFolder() const
{
    if (!m_setup.downloadFolder.isEmpty())
        return m_setup.downloadFolder;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/updates"_s;
}

void UpdateInstaller::setBusy(bool busy)
{
    // Emits isBusyChanged() only on an actual change.
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT isBusyChanged();
}
