/*
 * Builds the one HEIF decoder from a loadable module. The module is loaded through KeptModule, and
 * its exported maker function is resolved and called. The result is then owned by a shared_ptr.
 * When any of these steps fails, an UnavailableHeifImageDecoder carrying the reason takes its
 * place.
 */
#include "Platform/ImageDecoding/HeifImageDecoderFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Foundation/System/KeptModule.h"
#include "Platform/ImageDecoding/HeifImageDecoderModule.h"
#include "Platform/ImageDecoding/UnavailableHeifImageDecoder.h"

#include <QLibrary>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<const HeifImageDecoder> unavailable(const QString &reason)
{
    // However many failures occur, only the first is logged, even across threads, because exchange
    // hands the old false to just one caller.
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(System, u"HEIF decoding is unavailable: "_s + reason);
    return std::make_shared<UnavailableHeifImageDecoder>(reason);
}

} // namespace

std::shared_ptr<const HeifImageDecoder> HeifImageDecoderFactory::heif()
{
    // A function-local static: create runs once, with thread-safe initialization, and every caller
    // shares its result, including a failed one, which is never retried.
    static const std::shared_ptr<const HeifImageDecoder> decoder = create(heifModulePath());
    return decoder;
}

std::shared_ptr<const HeifImageDecoder> HeifImageDecoderFactory::create(const QString &path)
{
    QString error;
    QLibrary *module = KeptModule::load(path, error);
    if (!module)
        return unavailable(error);
    const auto make = reinterpret_cast<MakeHeifImageDecoder>(module->resolve(kMakeHeifImageDecoderSymbol));
    HeifImageDecoder *decoder = make ? make() : nullptr;
    if (!decoder)
        return unavailable(make ? u"the module made no decoder"_s : module->errorString());
    return std::shared_ptr<const HeifImageDecoder>(decoder);
}

QString HeifImageDecoderFactory::heifModulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-image-heif.so"_s;
}
