/*
 * Makes PKCE verifier and challenge pairs: the verifier comes from the system random generator,
 * and the challenge is its hash.
 */
#include "Platform/Supabase/PkceChallenge.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

PkceChallenge PkceChallenge::generate()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // Eight 32-bit words give 32 bytes, which encode to 43 characters without padding.
    const QByteArray random(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    // 43 characters of the URL alphabet, within the 43..128 the standard allows.
    const QString verifier = QString::fromLatin1(random.toBase64(base64url));
    return PkceChallenge{verifier, challengeFor(verifier)};
}

QString PkceChallenge::challengeFor(const QString &verifier)
{
    // A verifier from generate holds only URL-alphabet characters, so Latin-1 keeps it exact; the
    // 32-byte digest also encodes to 43 characters.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(base64url));
}
