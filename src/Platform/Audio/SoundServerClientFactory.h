#pragma once

#include "Platform/Audio/SoundServerClient.h"

#include <QString>

#include <memory>

// Makes the sound server client over libpulse. The library (and the many it
// pulls in) lives in a module of its own, loaded with the first capture or
// probe and kept, so nothing of it is mapped at start. Where the module
// cannot be loaded the client is an `UnavailableSoundServerClient`, which
// answers as when no sound server runs, and that is logged once.
class SoundServerClientFactory
{
public:
    // The process's one client, made on first use.
    static std::shared_ptr<const SoundServerClient> shared();
    static std::shared_ptr<const SoundServerClient> create(const QString &modulePath);
    // `<prefix>/<libdir>/kestrin/kestrin-audio-pulse.so`, beside the
    // program's own `bin` folder.
    static QString modulePath();
};
