#include "Platform/VideoEncoding/VideoChunkWriterFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Foundation/System/KeptModule.h"
#include "Platform/VideoEncoding/UnavailableVideoChunkWriter.h"
#include "Platform/VideoEncoding/VideoChunkWriterModule.h"

#include <QLibrary>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<VideoChunkWriter> unavailable(const QString &reason)
{
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(System, u"Video encoding is unavailable: "_s + reason);
    return std::make_unique<UnavailableVideoChunkWriter>(reason);
}

} // namespace

std::unique_ptr<VideoChunkWriter> VideoChunkWriterFactory::create()
{
    return create(modulePath());
}

std::unique_ptr<VideoChunkWriter> VideoChunkWriterFactory::create(const QString &path)
{
    QString error;
    QLibrary *module = KeptModule::load(path, error);
    if (!module)
        return unavailable(error);
    const auto make = reinterpret_cast<MakeVideoChunkWriter>(module->resolve(kMakeVideoChunkWriterSymbol));
    VideoChunkWriter *writer = make ? make() : nullptr;
    if (!writer)
        return unavailable(make ? u"the module made no writer"_s : module->errorString());
    return std::unique_ptr<VideoChunkWriter>(writer);
}

QString VideoChunkWriterFactory::modulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-video-h264.so"_s;
}
