/*
 * Wraps an engine that a module makes, loading the module on the first recognizeLines call and
 * forwarding every picture to it from then on. Loading and cancel() share a mutex, so a cancel
 * from another thread either reaches the engine already made or leaves a flag that loadedEngine()
 * passes on once it exists. The static load() serves the eager path as well.
 */
#include "Platform/TextRecognition/ModuleTextRecognitionEngine.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/KeptModule.h"

#include <QLibrary>

using namespace Qt::StringLiterals;

ModuleTextRecognitionEngine::ModuleTextRecognitionEngine(QString modulePath)
    : m_modulePath(std::move(modulePath))
{
}

ModuleTextRecognitionEngine::~ModuleTextRecognitionEngine() = default;

std::unique_ptr<TextRecognitionEngine> ModuleTextRecognitionEngine::load(const QString &modulePath, QString &error)
{
    std::unique_ptr<TextRecognitionEngine> engine;
    if (QLibrary *module = KeptModule::load(modulePath, error)) {
        const auto make =
            reinterpret_cast<MakeTextRecognitionEngine>(module->resolve(kMakeTextRecognitionEngineSymbol));
        engine.reset(make ? make() : nullptr);
        if (!engine)
            error = make ? u"the module made no engine"_s : module->errorString();
    }
    // One flag for the whole process: only the first failure, from any instance or thread, is
    // logged.
    static std::atomic_bool logged = false;
    if (!engine && !logged.exchange(true))
        KLOG_WARNING(Screenshot, u"Text recognition is unavailable: "_s + error);
    return engine;
}

TextRecognitionResult ModuleTextRecognitionEngine::recognizeLines(const QImage &image, int maxLines)
{
    // Checked before loading, so a recognizer being torn down never maps the module.
    if (m_cancelled.load(std::memory_order_relaxed))
        return {{}, u"text recognition was cancelled"_s};
    TextRecognitionEngine *engine = loadedEngine();
    // A module that failed to load gives no lines and no error.
    if (!engine)
        return {};
    // Only this thread uses the engine once made; cancel() merely flags it.
    return engine->recognizeLines(image, maxLines);
}

void ModuleTextRecognitionEngine::cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
    const std::scoped_lock lock(m_mutex);
    if (m_engine)
        m_engine->cancel();
}

TextRecognitionEngine *ModuleTextRecognitionEngine::loadedEngine()
{
    const std::scoped_lock lock(m_mutex);
    // Tried once only: after a failure every later picture reads as no line without loading again.
    if (!std::exchange(m_loadTried, true)) {
        QString error;
        m_engine = load(m_modulePath, error);
        // A cancel() that came while the module loaded found no engine to tell.
        if (m_engine && m_cancelled.load(std::memory_order_relaxed))
            m_engine->cancel();
    }
    return m_engine.get();
}
