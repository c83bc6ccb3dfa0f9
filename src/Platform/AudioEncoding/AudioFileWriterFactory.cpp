/*
 * Loads the encoder module, resolves its one exported maker function and takes ownership of the
 * writer it returns. A failure at any step gives an UnavailableAudioFileWriter carrying the
 * reason, so callers never get a null pointer.
 */
#include "Platform/AudioEncoding/AudioFileWriterFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Foundation/System/KeptModule.h"
#include "Platform/AudioEncoding/AudioFileWriterModule.h"
#include "Platform/AudioEncoding/UnavailableAudioFileWriter.h"

#include <QLibrary>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<AudioFileWriter> unavailable(const QString &reason)
{
    // Atomic and static, so the warning appears once per process even when writers are made from
    // several threads; each failing call still returns a new unavailable writer.
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(Audio, u"Audio file encoding is unavailable: "_s + reason);
    return std::make_unique<UnavailableAudioFileWriter>(reason);
}

} // namespace

std::unique_ptr<AudioFileWriter> AudioFileWriterFactory::create()
{
    return create(modulePath());
}

std::unique_ptr<AudioFileWriter> AudioFileWriterFactory::create(const QString &path)
{
    QString error;
    QLibrary *module = KeptModule::load(path, error);
    if (!module)
        return unavailable(error);
    const auto make = reinterpret_cast<MakeAudioFileWriter>(module->resolve(kMakeAudioFileWriterSymbol));
    AudioFileWriter *writer = make ? make() : nullptr;
    if (!writer)
        return unavailable(make ? u"the module made no writer"_s : module->errorString());
    return std::unique_ptr<AudioFileWriter>(writer);
}

QString AudioFileWriterFactory::modulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-audio-aac.so"_s;
}
