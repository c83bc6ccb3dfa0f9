#include "Platform/VideoDecoding/VideoDecoderFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Platform/VideoDecoding/UnavailableVideoDecoder.h"
#include "Platform/VideoDecoding/VideoDecoderModule.h"

#include <QLibrary>

#include <atomic>
#include <map>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<VideoDecoder> unavailable(const QString &reason)
{
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(System, u"Video decoding is unavailable: "_s + reason);
    return std::make_shared<UnavailableVideoDecoder>(reason);
}

// Loading and unloading the module: QLibrary's own count goes wrong when
// several of its objects load and unload one file, the more so from several
// threads.
std::mutex &moduleMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The module, loaded once for all the decoders alive and unloaded with the
// last of them.
std::shared_ptr<QLibrary> loadedModule(const QString &path, QString &error)
{
    static std::map<QString, std::weak_ptr<QLibrary>> modules;
    const std::scoped_lock lock(moduleMutex());
    if (std::shared_ptr<QLibrary> loaded = modules[path].lock())
        return loaded;
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        error = library->errorString();
        return nullptr;
    }
    std::shared_ptr<QLibrary> module(library.release(), [](QLibrary *loaded) {
        const std::scoped_lock unloading(moduleMutex());
        loaded->unload();
        delete loaded;
    });
    modules[path] = module;
    return module;
}

} // namespace

std::shared_ptr<VideoDecoder> VideoDecoderFactory::create()
{
    return create(modulePath());
}

std::shared_ptr<VideoDecoder> VideoDecoderFactory::create(const QString &path)
{
    QString error;
    std::shared_ptr<QLibrary> module = loadedModule(path, error);
    if (!module)
        return unavailable(error);
    const auto make = reinterpret_cast<MakeVideoDecoder>(module->resolve(kMakeVideoDecoderSymbol));
    VideoDecoder *decoder = make ? make() : nullptr;
    if (!decoder)
        return unavailable(make ? u"the module made no decoder"_s : module->errorString());
    // The decoder's code lives in the module: it goes first.
    return std::shared_ptr<VideoDecoder>(decoder, [module = std::move(module)](VideoDecoder *made) mutable {
        delete made;
        module.reset();
    });
}

QString VideoDecoderFactory::modulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-video-ffmpeg.so"_s;
}
