/*
 * Keeps the bridge's pairing secret in a file in the data folder. The file is loaded when it
 * belongs to the user, allows no group or other access and holds exactly the expected hex text;
 * otherwise a fresh random secret is written. When there is no folder or writing fails,
 * forCurrentUser falls back to a secret held only in memory. matches compares a presented hex text
 * with the secret, and proof returns an HMAC of a nonce.
 */
#include "MachineCommands/BridgePairing.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/DataFolder.h"
#include "MachineCommands/PrivateFile.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The secret in `path` when the file is this user's own, private and well
// formed.
std::optional<QByteArray> readSecret(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // lstat does not follow a symbolic link, so a link fails the regular-file test. All group and
    // other permission bits must be zero, and the owner must be the current user.
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most one byte more than the hex text. trimmed() drops the newline that renew
    // writes, and a longer file fails the size check below.
    const QByteArray text = file.read(BridgePairing::secretBytes * 2 + 1).trimmed();
    const QByteArray secret = QByteArray::fromHex(text);
    if (text.size() != BridgePairing::secretBytes * 2 || secret.size() != BridgePairing::secretBytes
        || secret.toHex() != text.toLower())
        return std::nullopt;
    return secret;
}

QByteArray randomSecret()
{
    QByteArray secret(BridgePairing::secretBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(secret.data()),
                                         reinterpret_cast<quint32 *>(secret.data() + secret.size()));
    return secret;
}

} // namespace

BridgePairing::BridgePairing(QByteArray secret)
    : m_secret(std::move(secret))
{
}

BridgePairing BridgePairing::random()
{
    return BridgePairing(randomSecret());
}

std::optional<BridgePairing> BridgePairing::loadOrCreate(const QString &folder)
{
    const QString path = folder + u'/' + QString::fromLatin1(fileName);
    if (std::optional<QByteArray> secret = readSecret(path))
        return BridgePairing(std::move(*secret));
    // Any reason the file is unusable, including absent, wrongly owned, too open or malformed,
    // leads to a new secret that overwrites it.
    return renew(folder);
}

std::optional<BridgePairing> BridgePairing::renew(const QString &folder)
{
    const QString path = folder + u'/' + QString::fromLatin1(fileName);
    if (const std::optional<QString> problem = PrivateFile::makeFolder(folder)) {
        KLOG_ERROR(Browser, QStringLiteral("[BROWSER_SERVER] No folder for the pairing secret: ") + *problem);
        return std::nullopt;
    }
    BridgePairing pairing = random();
    // The secret is written with a trailing newline, which readSecret trims when it loads the
    // file.
    if (const std::optional<QString> problem = PrivateFile::write(path, pairing.secretText() + '\n')) {
        KLOG_ERROR(Browser, QStringLiteral("[BROWSER_SERVER] Cannot keep the pairing secret: ") + *problem);
        return std::nullopt;
    }
    KLOG_INFO(Browser, QStringLiteral("[BROWSER_SERVER] Made a new pairing secret for the browser extension"));
    return pairing;
}

QString BridgePairing::defaultFolder()
{
    return DataFolder::path();
}

BridgePairing BridgePairing::forCurrentUser()
{
    const QString folder = defaultFolder();
    if (!folder.isEmpty()) {
        if (std::optional<BridgePairing> pairing = loadOrCreate(folder))
            return std::move(*pairing);
    }
    // This secret is never stored, so each call that reaches this line returns a different one.
    return random();
}

bool BridgePairing::matches(QByteArrayView presented) const
{
    const QByteArray expected = secretText();
    // The length is no secret: every secret text is as long.
    if (presented.size() != expected.size())
        return false;
    // Differences are OR-ed over every byte instead of stopping at the first mismatch, so the work
    // done does not depend on where the texts differ.
    unsigned char difference = 0;
    for (qsizetype index = 0; index < expected.size(); ++index)
        difference |= uchar(expected.at(index)) ^ uchar(presented.at(index));
    return difference == 0;
}

QByteArray BridgePairing::proof(QByteArrayView nonce) const
{
    // HMAC-SHA256 of the nonce, keyed with the raw secret bytes and returned as 64 lower-case hex
    // characters.
    return QMessageAuthenticationCode::hash(nonce.toByteArray(), m_secret, QCryptographicHash::Sha256).toHex();
}
