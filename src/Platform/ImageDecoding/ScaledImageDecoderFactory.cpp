/*
 * Builds the JPEG decoder that scales while decoding, from its own module loaded through
 * KeptModule. The exported maker is resolved by name, and the decoder it returns is handed to a
 * shared_ptr. When loading, resolving or making fails, an UnavailableScaledImageDecoder holding
 * the reason is returned instead. The logged warning then says that Qt reads pictures.
 */
#include "Platform/ImageDecoding/ScaledImageDecoderFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Foundation/System/KeptModule.h"
#include "Platform/ImageDecoding/ScaledImageDecoderModule.h"
#include "Platform/ImageDecoding/UnavailableScaledImageDecoder.h"

#include <QLibrary>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<const ScaledImageDecoder> unavailable(const QString &reason)
{
    // The atomic flag lets only the first failure be logged, whichever thread reaches it first.
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(System, u"Scaled picture decoding is unavailable, pictures are read by Qt: "_s + reason);
    return std::make_shared<UnavailableScaledImageDecoder>(reason);
}

} // namespace

std::shared_ptr<const ScaledImageDecoder> ScaledImageDecoderFactory::jpeg()
{
    // Made once on first call, under the static's thread-safe initialization; a failed load is
    // kept and not retried.
    static const std::shared_ptr<const ScaledImageDecoder> decoder = create(jpegModulePath());
    return decoder;
}

std::shared_ptr<const ScaledImageDecoder> ScaledImageDecoderFactory::create(const QString &path)
{
    QString error;
    QLibrary *module = KeptModule::load(path, error);
    if (!module)
        return unavailable(error);
    const auto make = reinterpret_cast<MakeScaledImageDecoder>(module->resolve(kMakeScaledImageDecoderSymbol));
    ScaledImageDecoder *decoder = make ? make() : nullptr;
    if (!decoder)
        return unavailable(make ? u"the module made no decoder"_s : module->errorString());
    return std::shared_ptr<const ScaledImageDecoder>(decoder);
}

QString ScaledImageDecoderFactory::jpegModulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-image-jpeg.so"_s;
}
