#pragma once

#include <QString>

// One proof key of an OAuth sign-in (RFC 7636): the secret verifier stays in
// this process, only its SHA-256 challenge travels through the browser. The
// code the browser brings back is worth nothing without the verifier, so a
// code caught or planted on the way cannot sign anyone in.
struct PkceChallenge
{
    QString verifier;
    QString challenge;

    // The name of the challenge method as the Supabase auth server spells it.
    static constexpr auto method = "s256";

    // A fresh verifier of 256 random bits from the system's generator.
    static PkceChallenge generate();
    // The challenge belonging to `verifier`: unpadded base64url of its SHA-256.
    static QString challengeFor(const QString &verifier);
};
