#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The secret the program shares with its own copy of the browser extension.
// The extension sends it with every request that reads or changes the
// bridge's state; the bridge proves that it knows it by answering the
// extension's nonce with HMAC-SHA256(secret, nonce), so the extension runs
// nothing for a stranger that took the port.
class BridgePairing
{
public:
    static constexpr qsizetype secretBytes = 32;
    static constexpr char fileName[] = "browser-pairing.key";

    // A fresh secret that lives in memory only.
    static BridgePairing random();
    // The secret kept in `folder`, made (mode 0600) when there is none yet or
    // the one there is unusable or readable by others. Nothing when the
    // folder cannot hold it; the reason is logged.
    static std::optional<BridgePairing> loadOrCreate(const QString &folder);
    // A fresh secret kept in `folder` in place of the one there: whoever
    // knew the old one is paired no more. Nothing when it cannot be kept.
    static std::optional<BridgePairing> renew(const QString &folder);
    // The program's data folder, where the secret of this user is kept.
    static QString defaultFolder();
    // The secret of this user, or a fresh one in memory when it cannot be
    // kept (the extension then cannot pair until it can).
    static BridgePairing forCurrentUser();

    // As sent by the extension: lower-case hex.
    QByteArray secretText() const { return m_secret.toHex(); }
    // Whether `presented` is the secret's text, in time that does not depend
    // on where they differ.
    bool matches(QByteArrayView presented) const;
    // HMAC-SHA256 of `nonce` under the secret, as lower-case hex.
    QByteArray proof(QByteArrayView nonce) const;

private:
    explicit BridgePairing(QByteArray secret);

    QByteArray m_secret;
};
