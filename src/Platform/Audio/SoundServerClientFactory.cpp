/*
 * Loads the client module from its path, resolves the exported maker and wraps the client it makes
 * in a shared pointer; any failure on the way yields an UnavailableSoundServerClient instead.
 * shared() makes the process's client once, as a function-local static, from modulePath().
 */
#include "Platform/Audio/SoundServerClientFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Foundation/System/KeptModule.h"
#include "Platform/Audio/SoundServerClientModule.h"
#include "Platform/Audio/UnavailableSoundServerClient.h"

#include <QLibrary>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<const SoundServerClient> unavailable(const QString &reason)
{
    static std::atomic_bool logged = false;
    // The atomic exchange lets only the first failure in the process log, however many clients are
    // made or from which threads.
    if (!logged.exchange(true))
        KLOG_WARNING(Audio, u"Audio input is unavailable, no sound server client: "_s + reason);
    return std::make_shared<UnavailableSoundServerClient>();
}

} // namespace

std::shared_ptr<const SoundServerClient> SoundServerClientFactory::shared()
{
    static const std::shared_ptr<const SoundServerClient> client = create(modulePath());
    return client;
}

std::shared_ptr<const SoundServerClient> SoundServerClientFactory::create(const QString &path)
{
    QString error;
    QLibrary *module = KeptModule::load(path, error);
    if (!module)
        return unavailable(error);
    const auto make = reinterpret_cast<MakeSoundServerClient>(module->resolve(kMakeSoundServerClientSymbol));
    SoundServerClient *client = make ? make() : nullptr;
    // A missing symbol reports the loader's error; a maker that returned null reports that
    // instead.
    if (!client)
        return unavailable(make ? u"the module made no client"_s : module->errorString());
    return std::shared_ptr<const SoundServerClient>(client);
}

QString SoundServerClientFactory::modulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-audio-pulse.so"_s;
}
